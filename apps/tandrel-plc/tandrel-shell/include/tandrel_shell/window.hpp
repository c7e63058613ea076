#pragma once
// The desktop window: GTK 3 with a WebKit view showing the page of the loopback server. Runs on
// the main thread; `run` returns when the window is closed.

#include "tandrel_shell/plugins.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel_shell {

struct WindowOptions {
    std::string title;
    int width = 0;
    int height = 0;
    // When set, a PNG of the page is written there once it has loaded (used by the tests).
    std::optional<std::filesystem::path> snapshot;
};

class DesktopWindow {
  public:
    // Fails when there is no display to open a window on.
    static std::expected<std::unique_ptr<DesktopWindow>, std::string> open(WindowOptions options);
    ~DesktopWindow();

    // Shows the page at `url`, then runs the event loop until the window is closed.
    void run(const std::string& url);

    // Native file dialogs, shown by the window's thread while the caller waits.
    // Answers the chosen path, or nullopt when the user cancelled.
    struct FileFilter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::optional<std::string> choose_folder(const std::string& title);
    std::optional<std::string> choose_file(const std::string& title,
                                           const std::vector<FileFilter>& filters);
    std::optional<std::string> choose_save_path(const std::string& title,
                                                const std::vector<FileFilter>& filters);

    struct Impl;

  private:
    explicit DesktopWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel_shell
