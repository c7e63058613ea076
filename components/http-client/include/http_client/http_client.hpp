#pragma once
// A blocking HTTP(S) client over libcurl for requests whose answer streams: the body of a
// successful response reaches the caller chunk by chunk, as it arrives.
//
//   auto client = HttpClient::create({.connect = 10s, .total = 120s});
//   auto outcome = client->post({url, {{"content-type", "application/json"}}, body},
//                               [&](std::string_view chunk) { return keep_reading; });
//   if (!outcome) switch (outcome.error().stage) { ... }
//
// One client serves one call at a time. TLS peers are verified against the system's trust store;
// the proxy settings come from the environment; only HTTP and HTTPS are spoken, and redirects are
// followed only where a request asks for it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace http_client {

struct HttpLimits {
    std::chrono::milliseconds connect{10'000};  // establishing the connection
    std::chrono::milliseconds total{120'000};   // from connecting until the body has ended
    std::size_t max_body = 16u << 20;           // bytes of a successful response's body
};

// The part of an error response's body that is kept; the rest is not read.
inline constexpr std::size_t max_error_body_bytes = 64u << 10;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    bool follow_redirects = false;  // to HTTP and HTTPS addresses only
};

struct HttpFailure {
    enum class Stage {
        Request,  // not sent, or no response head arrived
        Status,   // a status outside 200..299; `text` holds the body (empty if unreadable), cut
                  // after `max_error_body_bytes`
        Stream,   // the body of a successful response broke off (also at the total time-out) or
                  // passed `HttpLimits::max_body`
    };
    Stage stage;
    int status = 0;
    std::string text;  // the library's reason, or the body for Stage::Status
};

class HttpClient {
  public:
    // Receives the body of a successful response chunk by chunk; false stops reading (a normal
    // end, not a failure).
    using ChunkSink = std::function<bool(std::string_view chunk)>;

    // The HTTP and TLS libraries' process-wide set-up. The first call does the work and later
    // ones answer its outcome; calling it early, on the thread that starts the backend, keeps
    // that set-up's per-thread state off the command threads.
    static std::expected<void, std::string> set_up_library();

    static std::expected<HttpClient, std::string> create(HttpLimits limits);
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // The status of the successful response (200..299).
    std::expected<int, HttpFailure> post(const HttpRequest& request, const ChunkSink& on_chunk);
    // The same for a GET; the request's body is not used.
    std::expected<int, HttpFailure> get(const HttpRequest& request, const ChunkSink& on_chunk);

  private:
    std::expected<int, HttpFailure> perform(const HttpRequest& request, const ChunkSink& on_chunk,
                                            bool post);
    struct Handle;
    HttpClient(std::unique_ptr<Handle> handle, std::size_t max_body);
    std::unique_ptr<Handle> handle_;
    std::size_t max_body_;
};

// "401 Unauthorized"; a code without a standard phrase: "599 <unknown status code>".
std::string status_line(int status);

}  // namespace http_client
