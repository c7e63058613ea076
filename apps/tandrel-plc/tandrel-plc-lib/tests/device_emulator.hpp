#pragma once
// A device runtime for tests, as the IDE sees one: the link at /ws/plc (frames received are
// recorded; frames, text, a Close or a dropped connection can be sent on cue; in live mode START
// streams STATUS and VAR_UPDATE frames every cycle and FORCE shows in the next update),
// GET /api/state and POST /api/deploy (the image is checked on its own: magic, counts, CRC).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandrel_test {

using Frame = std::vector<std::uint8_t>;

class DeviceEmulator {
  public:
    DeviceEmulator();
    ~DeviceEmulator();

    std::string address() const;  // "127.0.0.1:{port}"

    // The link.
    bool wait_for_link(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void send(const Frame& frame);
    void send_text(const std::string& text);
    void close_link();  // a Close message
    void drop_link();   // the connection ends without a Close
    // Waits until `count` frames have arrived; all frames so far.
    std::vector<Frame> frames(std::size_t count,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void set_live(bool live);

    // HTTP.
    void set_state_reply(int status, std::string body);
    void set_deploy_reply(int status, std::string body);
    struct Deployed {
        std::string content_type;
        std::string image;
        std::string check;  // "ok" or why the image is not a valid device image
    };
    std::vector<Deployed> deployed();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace tandrel_test
