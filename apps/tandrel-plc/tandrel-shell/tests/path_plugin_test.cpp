/*
 * Calls the path plugin's home_dir command through a registry and compares its answer with HOME
 * or, when HOME is of no use, with the user's password database entry. HomeVariable must be alive
 * around each call, as it changes the environment of the whole process.
 */
#include "tandrel_shell/builtin_plugins.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Sets HOME (or removes it, for nullopt) for one test and puts the old value back.
class HomeVariable {
  public:
    explicit HomeVariable(std::optional<std::string> value) {
        // Copied before the change, because setenv may invalidate the pointer getenv gave. An
        // unset HOME leaves old_ empty, which the destructor tells apart from a HOME set to an
        // empty text.
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value)
            setenv("HOME", value->c_str(), 1);
        else
            unsetenv("HOME");
    }
    ~HomeVariable() {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

  private:
    std::optional<std::string> old_;
};

tandrel_shell::PluginResult home_dir() {
    // A new registry and plugin for each call, so nothing is carried over from an earlier HOME.
    tandrel_shell::PluginRegistry registry;
    EXPECT_TRUE(registry.add(tandrel_shell::path_plugin()).has_value());
    const auto* command = registry.find("plugin:path|home_dir");
    EXPECT_NE(command, nullptr);
    return (*command)(json_io::Value::object(), [](std::string_view, std::string) {});
}

std::string password_database_home() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

TEST(PathPlugin, HomeDirAnswersTheHomeVariable) {
    HomeVariable home("/srv/operator home");
    auto answer = home_dir();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->as_string(), "/srv/operator home");
}

TEST(PathPlugin, HomeDirFallsBackToThePasswordDatabase) {
    const std::string expected = password_database_home();
    // Without an absolute folder in the database there is nothing to compare with.
    if (expected.empty() || expected[0] != '/')
        GTEST_SKIP() << "this user has no home folder entry";
    // HOME unset, empty and relative must all lead to the database entry.
    for (std::optional<std::string> value :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{"relative/home"}}) {
        HomeVariable home(value);
        auto answer = home_dir();
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ(answer->as_string(), expected) << "HOME=" << value.value_or("(unset)");
    }
}
