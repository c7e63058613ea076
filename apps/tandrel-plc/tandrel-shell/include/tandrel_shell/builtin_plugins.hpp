#pragma once
// The shell's plugins as the page uses them.

#include "tandrel_shell/plugins.hpp"
#include "tandrel_shell/window.hpp"

#include <json_io/read.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel_shell {

json_io::Status read_value(const json_io::Value& v, DesktopWindow::FileFilter& filter,
                           json_io::Origin origin);

// Environment entries ("NAME=value") a restart hands to the program it becomes.
using RestartEnvironment = std::function<std::vector<std::string>()>;

// "restart": runs the program again with the arguments it was started with, its environment
// and the entries of `carry`, none of its open descriptors; "exit".
Plugin process_plugin(std::vector<std::string> argv, RestartEnvironment carry = {});

// "open" ({"options":{"directory":bool,"title":…,"filters":[{"name":…,"extensions":[…]}]}}) and
// "save": the chosen path or null. Without a window (a page in a browser) they answer an error:
// the page then offers its own chooser.
Plugin dialog_plugin(DesktopWindow* window);

// Registered so that start-up keeps its order; the page reaches files only through commands.
Plugin fs_plugin();

// "home_dir": the user's home folder (HOME, else the password database), or an error.
Plugin path_plugin();

// "get_current": the URLs the program was started with, or null.
Plugin deep_link_plugin(std::optional<std::vector<std::string>> start_urls);

}  // namespace tandrel_shell
