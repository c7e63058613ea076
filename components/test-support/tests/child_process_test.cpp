/*
 * Starts real programs, and forked copies of the test process, and checks what comes back: output
 * lines, exit status, start-up errors and the text of a copy. A child's output is read to its end
 * before its status is collected, and each wait has a limit, so a hanging child fails the test
 * instead of blocking it.
 */
#include "test_support/child_process.hpp"

#include "test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using test_support::ChildOptions;
using test_support::ChildProcess;

TEST(ChildProcess, ReadsLinesFeedsInputAndReportsTheExit) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        ChildOptions options;
        std::string input;
        std::vector<std::string> lines;
        int exit_code;
    };
    // The doubled backslashes reach printf as \n, which printf itself turns into line ends. Its
    // last piece, "partial", has no line end and so is missing from the expected lines.
    const Case cases[] = {
        {"two lines", {"printf", "first\\nsecond\\npartial"}, {}, "", {"first", "second"}, 0},
        {"input echoed", {"cat"}, {.input = true}, "fed\n", {"fed"}, 0},
        {"no input is empty input", {"wc", "-c"}, {}, "", {"0"}, 0},
        {"environment replaced",
         {"sh", "-c", "echo \"$HOME\"; exit 3"},
         {.environment = {"HOME=/elsewhere"}},
         "",
         {"/elsewhere"},
         3},
    };
    for (const Case& c : cases) {
        ChildProcess child(c.argv, c.options);
        // cat copies until its input ends. Without close_input() it would never exit, and the read
        // for the end of output below would have nothing to end it.
        if (c.options.input) {
            EXPECT_TRUE(child.write_input(c.input)) << c.what;
            child.close_input();
        }
        for (const std::string& expected : c.lines)
            EXPECT_EQ(child.read_line(), expected) << c.what;
        EXPECT_EQ(child.read_line(), std::nullopt) << c.what;
        const auto status = child.wait(20s);
        ASSERT_TRUE(status) << c.what;
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exit_code) << c.what;
    }
}

TEST(ChildProcess, SendsOutputToAFileWhenAsked) {
    test_support::TempDir dir;
    ChildProcess child({"sh", "-c", "echo out; echo err >&2"}, {.output_path = dir / "log"});
    // With output_path set nothing arrives through read_line(), and both output streams land in
    // the one file in the order written.
    EXPECT_EQ(child.read_line(), std::nullopt);
    ASSERT_TRUE(child.wait(20s));
    EXPECT_EQ(test_support::read_bytes(dir / "log"), "out\nerr\n");
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
    try {
        ChildProcess child({"/no/such/program"});
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot start /no/such/program: No such file or directory");
    }
}

TEST(InForkedProcess, AnswersTheTextOfTheCopyOrHowItEnded) {
    const pid_t test = ::getpid();
    // 70000 bytes is more than the 65536 a Linux pipe holds by default, so a text of this size
    // cannot wait in such a pipe until the copy has ended. Had the function run in the test
    // process itself, the pids would match and the empty text would fail the comparison.
    EXPECT_EQ(test_support::in_forked_process(
                  [&] { return ::getpid() != test ? std::string(70000, 'x') : std::string(); }),
              std::string(70000, 'x'));
    EXPECT_EQ(test_support::in_forked_process([]() -> std::string { ::abort(); }),
              "(the forked process was ended by signal 6)");
}

// Whether the process is gone (or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    // The line begins with the pid, the name in parentheses and the state letter. Splitting at
    // blanks is enough for a name without spaces, such as "(sleep)".
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return !(stat >> pid_text >> name >> state) || state == "Z";
}

TEST(ChildProcess, DiesWithTheTestThatStartedIt) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // A stand-in for a test process that crashes without running any destructor.
    const pid_t test = ::fork();
    if (test == 0) {
        // exec makes the shell become sleep, so the reported pid is that of the long-running
        // program. Reading "started" first proves that the child was running before this process
        // exits.
        ChildProcess sleeper({"sh", "-c", "echo started; exec sleep 600"});
        sleeper.read_line();
        const pid_t pid = sleeper.pid();
        [[maybe_unused]] auto written = ::write(report[1], &pid, sizeof pid);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t sleeper = 0;
    // The parent has closed its own write end, so a copy that dies before reporting gives end of
    // file here, not an endless read.
    ASSERT_EQ(::read(report[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    ::close(report[0]);
    ::waitpid(test, nullptr, 0);
    // The death is not immediate, hence the polling. The limit of 20s is far below the 600s sleep,
    // so the child cannot pass by finishing normally.
    EXPECT_TRUE(test_support::eventually([&] { return ended(sleeper); }, 20s));
}

}  // namespace
