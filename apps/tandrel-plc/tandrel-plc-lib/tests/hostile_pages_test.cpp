// Many pages at once against the real program: large compiles side by side, and a program short
// of memory.

#include "page_client.hpp"
#include "served_program.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <test_support/process_memory.hpp>

#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

using tandrel_test::PageClient;
using tandrel_test::ServedProgram;

namespace {

// Just below the 3 MiB a compile takes, of the plain assignments that cost the most per byte.
std::string large_source() {
    std::string text = "PROGRAM Flat\nVAR\n  a : INT;\n  b : INT;\n  c : INT;\nEND_VAR\n";
    while (text.size() < (3u << 20) - 4096) text += "a := b + 1;\nb := c * 2;\nc := a - b;\n";
    return text + "END_PROGRAM\n";
}

json_io::Value check_args(const std::string& source) {
    json_io::Value args = json_io::Value::object();
    args.insert("source", source);
    args.insert("fileName", "untitled.st");
    args.insert("checkOnly", true);
    return args;
}

std::vector<std::unique_ptr<PageClient>> connect_pages(const ServedProgram& program, int count) {
    std::vector<std::unique_ptr<PageClient>> pages;
    for (int i = 0; i < count; ++i) {
        auto page = PageClient::connect(program.port(), program.token());
        EXPECT_TRUE(page.has_value()) << page.error();
        if (page) pages.push_back(std::move(*page));
    }
    return pages;
}

// Sends the same command from every page at once and waits for every reply.
std::vector<tandrel_test::Reply> all_at_once(std::vector<std::unique_ptr<PageClient>>& pages,
                                             const json_io::Value& args) {
    std::vector<std::optional<json_io::Value>> ids;
    for (auto& page : pages) {
        try {
            ids.push_back(page->send("compile_source", args));
        } catch (const std::exception&) {
            ids.push_back(std::nullopt);  // the link ended while the message was on its way
        }
    }
    std::vector<tandrel_test::Reply> replies;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (ids[i]) {
            replies.push_back(pages[i]->wait(*ids[i], std::chrono::minutes(5)));
        } else {
            tandrel_test::Reply closed;
            closed.value = json_io::Value("connection closed");
            replies.push_back(std::move(closed));
        }
    }
    return replies;
}

}  // namespace

// Sixteen pages check 3 MiB sources at once: the compiles take turns, so every page is answered
// with its diagnostics and the program's memory stays far below sixteen compiles side by side
// (which peaked at 4.1 GB). Then, with its address space cut to what it holds, the
// program answers compiles that run out of memory with an error and goes on.
TEST(HostilePages, LargeCompilesFromManyPagesTakeTurnsAndRunningOutOfMemoryFailsOnlyTheCall) {
    if (!test_support::peak_memory_is_meaningful) GTEST_SKIP() << "peaks include the sanitizer's";
    auto program = ServedProgram::start();
    ASSERT_TRUE(program.has_value()) << program.error();
    auto pages = connect_pages(*program, 16);
    ASSERT_EQ(pages.size(), 16u);
    const std::string process = std::to_string(program->pid());

    const json_io::Value args = check_args(large_source());
    for (const auto& reply : all_at_once(pages, args)) {
        ASSERT_TRUE(reply.ok) << reply.error();
        EXPECT_TRUE(reply.value.find("success")->as_bool());
        EXPECT_LT(reply.text.size(), 100u) << "a check answers its diagnostics alone";
    }
    EXPECT_LT(test_support::peak_resident_bytes(process), std::size_t{1200} << 20);

    // No room for a new mapping: what needs one fails. A page hears of it, as an error reply or
    // as the end of its link when not even its message could be taken in.
    const rlimit tight{test_support::status_bytes("VmSize", process), RLIM_INFINITY};
    ASSERT_EQ(::prlimit(program->pid(), RLIMIT_AS, &tight, nullptr), 0);
    pages.resize(3);
    const json_io::Value huge = check_args(std::string(60u << 20, 'x'));
    for (const auto& reply : all_at_once(pages, huge)) {
        ASSERT_FALSE(reply.ok);
        EXPECT_THAT(reply.error(), testing::AnyOf(testing::HasSubstr("std::bad_alloc"),
                                                  testing::HasSubstr("closed")));
    }
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(program->pid(), RLIMIT_AS, &unlimited, nullptr), 0);
    auto page = PageClient::connect(program->port(), program->token());
    ASSERT_TRUE(page.has_value()) << page.error();
    auto after = (*page)->call("compile_source", args);
    ASSERT_TRUE(after.ok) << after.error();
    EXPECT_FALSE(program->wait_exit(std::chrono::milliseconds(0)).has_value());
}
