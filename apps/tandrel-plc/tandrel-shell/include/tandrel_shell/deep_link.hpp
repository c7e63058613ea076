#pragma once
// Deep links (tandrel-plc://…): reading a report of opened URLs, handing a second launch's URLs
// to the running program, and registering the URL scheme with the desktop.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_shell {

// The serialised form of an absolute URL, as the WHATWG URL rules write it for the schemes we
// meet here: the scheme lower-cased, characters outside URLs percent-encoded; an error when the
// text is no absolute URL.
std::expected<std::string, std::string> serialize_url(std::string_view text);

// The first URL of a report, serialised; nothing when the report is empty or any of its URLs
// cannot be read.
std::optional<std::string> first_deep_link(std::span<const std::string> urls);

// One running program per user: the first launch listens on a private Unix socket, later
// launches hand it their URLs and end.
class InstanceChannel {
  public:
    using Report = std::function<void(std::vector<std::string> urls)>;

    // Becomes the running instance (socket in `folder`, created 0700 and refused when it is a
    // symbolic link or another user's), or, when one already runs, hands it `urls` and answers
    // nullptr.
    static std::expected<std::unique_ptr<InstanceChannel>, std::string> claim_or_forward(
        const std::filesystem::path& folder, std::span<const std::string> urls, Report report);
    ~InstanceChannel();

    struct Impl;

  private:
    explicit InstanceChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// $XDG_RUNTIME_DIR/tandrel-plc, or a folder of the user's own under the temporary directory.
// TANDREL_PLC_INSTANCE_DIR replaces it (tests run instances side by side).
std::filesystem::path default_instance_folder();

// Writes the .desktop entry that hands `scheme` URLs to `executable` and asks xdg-mime to make it
// the scheme's handler. Best effort: the outcome is reported for logging only.
std::expected<void, std::string> register_url_scheme(std::string_view scheme,
                                                     const std::filesystem::path& executable);

}  // namespace tandrel_shell
