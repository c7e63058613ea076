// The program with its desktop window on a virtual display (Xvfb): the window shows the page,
// deep links from the command line and from a second launch reach the page, closing the window
// goes through the page, and start-up without a display fails with status 101.

#include "page_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_support/child_process.hpp>
#include <test_support/eventually.hpp>
#include <test_support/temp_dir.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: its macros (None, Bool, Status) would rename words in the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using test_support::ChildProcess;

const std::string program = TANDREL_BINARY_DIR "/apps/tandrel-plc/tandrel-plc";

// The exit code of a process that ends by itself; -1 when a signal ended it or it still runs
// after a minute.
int exit_code(ChildProcess& child) {
    const auto status = child.wait(std::chrono::minutes(1));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"HOME=" + home.string(), "TANDREL_PLC_INSTANCE_DIR=" + (home / "instance").string(),
               "TANDREL_PLC_SNAPSHOT=" + (home / "window.png").string()};
    }
    test_support::TempDir folder{"tandrel-desktop"};
    const std::filesystem::path& home = folder.path();
    std::vector<std::string> env;
};

// The virtual display as a window manager and a user see it: the program's windows, close
// requests sent to them, and a click and keys from the pointer and keyboard.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        // The display ends with the program on it; that must not end the test.
        XSetIOErrorHandler([](Display*) { return 0; });
        // A window that went while it was looked at is simply not there.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (display_)
            XSetIOErrorExitHandler(
                display_, [](Display*, void* lost) { *static_cast<bool*>(lost) = true; }, &lost_);
    }
    ~VirtualDisplay() {
        if (display_ && !lost_) XCloseDisplay(display_);
    }
    bool opened() const { return display_ != nullptr; }

    // A shown top-level window: the window itself (with `transient_for` 0) or a dialog of
    // the window `transient_for`; 0 when there is none.
    Window shown(Window transient_for = 0) {
        Window root_of, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root_of, &parent, &children, &count);
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.override_redirect) {
                continue;
            }
            Window owner = 0;
            XGetTransientForHint(display_, children[i], &owner);
            if (owner == transient_for) found = children[i];
        }
        if (children) XFree(children);
        return found;
    }

    void request_close(Window window) { send_protocol(window, "WM_DELETE_WINDOW"); }

  private:
    // A message of the window manager's protocol, as a window manager sends it.
    void send_protocol(Window window, const char* protocol) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, protocol, False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    Display* display_;
    bool lost_ = false;
};

// The program in a window on a display of its own, with the display's name and key known to
// the test.
struct WindowOnScreen {
    WindowOnScreen(std::vector<std::string> argv, std::vector<std::string> environment)
        : program(std::move(argv), {.environment = std::move(environment), .own_group = true}) {}
    ChildProcess program;
    std::unique_ptr<VirtualDisplay> screen;
    Window window = 0;
};

}  // namespace

TEST_F(Desktop, WithoutADisplayStartUpFailsWith101) {
    std::vector<std::string> no_display = env;
    no_display.push_back("DISPLAY=");
    no_display.push_back("WAYLAND_DISPLAY=");
    ChildProcess child({program}, {.environment = no_display});
    EXPECT_EQ(exit_code(child), 101);
}

TEST_F(Desktop, WindowShowsThePageAndDeepLinksReachIt) {
    ChildProcess window({"xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", program,
                         "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example"},
                        {.environment = env, .own_group = true});
    const auto line = window.read_line(std::chrono::minutes(1));
    ASSERT_TRUE(line.has_value());
    unsigned port = 0;
    char token[128] = {};
    ASSERT_EQ(std::sscanf(line->c_str(), "http://127.0.0.1:%u/?token=%127[0-9a-f]", &port, token),
              2)
        << *line;

    // A link that started the program waits for the first page.
    auto page = tandrel_test::PageClient::connect(static_cast<std::uint16_t>(port), token);
    ASSERT_TRUE(page.has_value()) << page.error();
    auto first = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->name, "deep-link");
    EXPECT_EQ(first->payload.as_string(), "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example");

    // A second launch hands its link over and ends at once.
    ChildProcess second({program, "TANDREL-PLC://open?device=pump 1"}, {.environment = env});
    EXPECT_EQ(exit_code(second), 0);
    auto forwarded = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(forwarded.has_value()) << forwarded.error();
    EXPECT_EQ(forwarded->payload.as_string(), "tandrel-plc://open?device=pump%201");

    // The window rendered the page; the picture is kept as an artefact of the test run.
    auto snapshot = home / "window.png";
    for (int i = 0; i < 300 && !std::filesystem::exists(snapshot); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    std::ifstream png(snapshot, std::ios::binary);
    char header[24] = {};
    png.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    auto be32 = [&](int at) {
        return (unsigned char)header[at] << 24 | (unsigned char)header[at + 1] << 16 |
               (unsigned char)header[at + 2] << 8 | (unsigned char)header[at + 3];
    };
    EXPECT_EQ(be32(16), 1200u);
    EXPECT_EQ(be32(20), 800u);
    std::filesystem::copy_file(snapshot, TANDREL_BINARY_DIR "/desktop-window.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/applications/tandrel-plc.desktop"));

    page->reset();
    window.signal(SIGTERM);
    exit_code(window);
}

TEST_F(Desktop, AWindowManagersCloseEndsTheProgramWhenNothingIsUnsaved) {
    auto start = [&]() -> std::unique_ptr<WindowOnScreen> {
        auto started = std::make_unique<WindowOnScreen>(
            std::vector<std::string>{"xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", "sh", "-c",
                                     "echo \"$DISPLAY $XAUTHORITY\"; exec \"$0\"", program},
            env);
        const auto names = started->program.read_line(std::chrono::minutes(1));
        if (!names) return nullptr;
        const auto space = names->find(' ');
        setenv("XAUTHORITY", names->substr(space + 1).c_str(), 1);
        started->screen = std::make_unique<VirtualDisplay>(names->substr(0, space));
        if (!started->screen->opened()) return nullptr;
        // The picture is taken once the page has loaded and built itself.
        std::filesystem::remove(home / "window.png");
        if (!test_support::eventually([&] { return std::filesystem::exists(home / "window.png"); },
                                      std::chrono::minutes(1))) {
            return nullptr;
        }
        started->window = started->screen->shown();
        return started->window ? std::move(started) : nullptr;
    };

    // Nothing unsaved: the window closes and the program ends.
    auto clean = start();
    ASSERT_TRUE(clean);
    clean->screen->request_close(clean->window);
    EXPECT_EQ(exit_code(clean->program), 0);
}
