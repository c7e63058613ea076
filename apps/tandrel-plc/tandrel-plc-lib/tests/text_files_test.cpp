// Reading and writing whole text files: system error texts, refused paths, and saves that
// replace the old content whole or not at all.

#include "tandrel_plc_lib/commands/files.hpp"

#include <gtest/gtest.h>
#include <test_support/child_process.hpp>
#include <test_support/process_memory.hpp>
#include <test_support/temp_dir.hpp>

#include <csignal>
#include <filesystem>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tandrel_plc_lib::commands::files::max_text_file_bytes;
using tandrel_plc_lib::commands::files::not_regular_file_text;
using tandrel_plc_lib::commands::files::read_text_file_blocking;
using tandrel_plc_lib::commands::files::write_text_file_blocking;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

// Names in the folder, so a save can be seen to leave no stray file behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Drops root for an unprivileged user, since permissions do not bind root; false on failure.
bool become_nobody() {
    if (::geteuid() != 0) return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
}

}  // namespace

TEST(TextFiles, WrittenTextReadsBackByteForByte) {
    TempDir dir;
    const std::string text = "PROGRAM P\r\n\tx := 'ü—中😀';\nEND_PROGRAM";  // no final line feed
    ASSERT_TRUE(write_text_file_blocking(dir / "p.st", text).has_value());
    EXPECT_EQ(read_bytes(dir / "p.st"), text);
    EXPECT_EQ(read_text_file_blocking(dir / "p.st"), text);

    ASSERT_TRUE(write_text_file_blocking(dir / "p.st", "short").has_value());
    EXPECT_EQ(read_text_file_blocking(dir / "p.st"), "short");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.st"});

    ASSERT_TRUE(write_text_file_blocking(dir / "empty", "").has_value());
    EXPECT_EQ(read_text_file_blocking(dir / "empty"), "");
}

TEST(TextFiles, FailuresAreTheSystemErrorText) {
    TempDir dir;
    write_bytes(dir.path() / "bad", "ok \xC3\x28 not UTF-8");
    write_bytes(dir.path() / "surrogate", "\xED\xA0\x80");
    fs::create_directory(dir.path() / "folder");
    struct Case {
        std::string what;
        std::expected<std::string, std::string> got;
        std::string error;
    };
    const Case cases[] = {
        {"missing file", read_text_file_blocking(dir / "missing.st"),
         "No such file or directory (os error 2)"},
        {"folder", read_text_file_blocking(dir / "folder"), "Is a directory (os error 21)"},
        {"invalid UTF-8", read_text_file_blocking(dir / "bad"),
         "stream did not contain valid UTF-8"},
        {"encoded surrogate", read_text_file_blocking(dir / "surrogate"),
         "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.what;
        EXPECT_EQ(c.got.error(), c.error) << c.what;
    }

    auto into_missing_folder = write_text_file_blocking(dir / "no/such/folder/p.st", "x");
    ASSERT_FALSE(into_missing_folder.has_value());
    EXPECT_EQ(into_missing_folder.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(dir.path() / "no"));

    auto over_folder = write_text_file_blocking(dir / "folder", "x");
    ASSERT_FALSE(over_folder.has_value());
    EXPECT_EQ(over_folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bad", "folder", "surrogate"}));
}

TEST(TextFiles, PathWithNulIsRefusedNotShortened) {
    TempDir dir;
    write_bytes(dir.path() / "a", "old");
    const std::string path = (dir / "a") + std::string(1, '\0') + "b";
    auto written = write_text_file_blocking(path, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "path contains a NUL character");
    EXPECT_EQ(read_bytes(dir.path() / "a"), "old");
    auto read = read_text_file_blocking(path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "path contains a NUL character");
}

// A save that cannot complete (here: the file-size limit, which binds root too, stands in for a
// full disk) keeps the old file whole and leaves nothing else behind: both when the new text goes
// into a file beside the target, and when there is no room for one (a folder only others may
// write to, so the text goes over the old content, which is put back).
TEST(TextFiles, SaveBeyondFileSizeLimitKeepsOldContent) {
    for (const bool folder_writable : {true, false}) {
        TempDir dir;
        const std::string old_text = "PROGRAM Old\nEND_PROGRAM";
        write_bytes(dir.path() / "p.st", old_text);
        fs::permissions(dir.path() / "p.st", fs::perms(0666));
        fs::permissions(dir.path(), fs::perms(0755));
        const std::string target = dir / "p.st";
        const std::string failure = test_support::in_forked_process([&]() -> std::string {
            if (!folder_writable && !become_nobody()) return "cannot drop root";
            std::signal(SIGXFSZ, SIG_IGN);  // so the write fails with EFBIG instead of a signal
            const rlimit limit{64, 64};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
            auto written = write_text_file_blocking(target, std::string(100000, 'x'));
            if (written.has_value()) return "the write succeeded";
            return written.error() == "File too large (os error 27)" ? "" : written.error();
        });
        EXPECT_EQ(failure, "") << folder_writable;
        EXPECT_EQ(read_bytes(target), old_text) << folder_writable;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.st"}) << folder_writable;
    }
}

TEST(TextFiles, SaveKeepsPermissionsAndWritesThroughLinks) {
    TempDir dir;
    write_bytes(dir.path() / "real.st", "old");
    fs::permissions(dir.path() / "real.st", fs::perms(0640));
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink("../real.st", dir.path() / "sub/link.st");
    fs::create_symlink("sub/link.st", dir.path() / "chain.st");

    ASSERT_TRUE(write_text_file_blocking(dir / "chain.st", "new").has_value());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "chain.st"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "sub/link.st"));
    EXPECT_EQ(read_bytes(dir.path() / "real.st"), "new");
    EXPECT_EQ(fs::status(dir.path() / "real.st").permissions(), fs::perms(0640));

    // A link whose target does not exist yet creates the target.
    fs::create_symlink("later.st", dir.path() / "dangling.st");
    ASSERT_TRUE(write_text_file_blocking(dir / "dangling.st", "made").has_value());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.st"));
    EXPECT_EQ(read_bytes(dir.path() / "later.st"), "made");
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"chain.st", "dangling.st", "later.st", "real.st", "sub"}));
}

// A folder the user may not write to, holding a file the user may write: there is no room for
// a file beside it, so the save writes in place; a read-only file is refused and kept. Runs as
// an unprivileged user, since permissions do not bind root.
TEST(TextFiles, SaveInFolderWithoutWriteAccessWritesInPlace) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    write_bytes(dir.path() / "open.st", "old");
    write_bytes(dir.path() / "locked.st", "kept");
    fs::permissions(dir.path() / "open.st", fs::perms(0666));
    fs::permissions(dir.path() / "locked.st", fs::perms(0444));
    const std::string open_path = dir / "open.st";
    const std::string locked_path = dir / "locked.st";
    const std::string new_path = dir / "new.st";
    const std::string failure = test_support::in_forked_process([&]() -> std::string {
        if (!become_nobody()) return "cannot drop root";
        if (!write_text_file_blocking(open_path, "new text").has_value()) {
            return "the open file was not written";
        }
        auto locked = write_text_file_blocking(locked_path, "changed");
        if (locked.has_value() || locked.error() != "Permission denied (os error 13)") {
            return "the locked file: " + (locked ? std::string("written") : locked.error());
        }
        auto created = write_text_file_blocking(new_path, "x");
        if (created.has_value() || created.error() != "Permission denied (os error 13)") {
            return "the new file: " + (created ? std::string("written") : created.error());
        }
        return "";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_bytes(open_path), "new text");
    EXPECT_EQ(read_bytes(locked_path), "kept");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"locked.st", "open.st"}));
}

// Devices that never end, pipes that block, and files too large for one reply are refused
// without reading them whole (or waiting on them); nothing is written to a device or a pipe.
TEST(TextFiles, OnlyRegularFilesOfBoundedSizeAreReadOrSaved) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    { std::ofstream huge(dir.path() / "huge.st"); }
    fs::resize_file(dir.path() / "huge.st", std::uintmax_t{2} << 30);  // sparse: costs no disk
    write_bytes(dir.path() / "just-too-large.st", std::string(max_text_file_bytes + 1, 'x'));
    const std::string too_large = "file is too large: 2147483648 bytes (the limit is 32 MiB)";
    struct Case {
        std::string path;
        std::string error;
    };
    const Case reads[] = {
        {"/dev/zero", std::string(not_regular_file_text)},
        {"/dev/urandom", std::string(not_regular_file_text)},
        {dir / "pipe", std::string(not_regular_file_text)},
        {dir / "huge.st", too_large},
        {dir / "just-too-large.st", "file is too large: 33554433 bytes (the limit is 32 MiB)"},
    };
    for (const Case& c : reads) {
        auto got = read_text_file_blocking(c.path);
        ASSERT_FALSE(got.has_value()) << c.path;
        EXPECT_EQ(got.error(), c.error) << c.path;
    }
    for (const std::string& path : {std::string("/dev/null"), dir / "pipe"}) {
        auto saved = write_text_file_blocking(path, "PROGRAM P END_PROGRAM");
        ASSERT_FALSE(saved.has_value()) << path;
        EXPECT_EQ(saved.error(), not_regular_file_text) << path;
    }
    auto project = tandrel_plc_lib::commands::files::load_project_blocking("/dev/zero");
    ASSERT_FALSE(project.has_value());
    EXPECT_EQ(project.error(),
              "Failed to read project file: " + std::string(not_regular_file_text));
    EXPECT_LT(test_support::peak_resident_bytes(), std::size_t{1} << 30);

    const std::string at_limit(max_text_file_bytes, 'y');
    write_bytes(dir.path() / "at-limit.st", at_limit);
    EXPECT_EQ(read_text_file_blocking(dir / "at-limit.st"), at_limit);
}

// In a sticky folder that everyone may write to, a link is followed only when it belongs to the
// saving user or to the folder's owner; a link planted by anyone else is refused as the system
// refuses it, and its target stays untouched.
TEST(TextFiles, SaveDoesNotFollowLinkPlantedInSharedFolder) {
    ASSERT_EQ(::geteuid(), 0u) << "planting a link of another user needs root";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir dir;
    struct Case {
        std::string name;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {"planted", 0, nobody->pw_uid, false},
        {"own", 0, 0, true},
        {"folder owner's", nobody->pw_uid, nobody->pw_uid, true},
    };
    for (const Case& c : cases) {
        const fs::path shared = dir.path() / c.name;
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777));
        ASSERT_EQ(::chown(shared.c_str(), c.folder_owner, 0), 0);
        const fs::path victim = dir.path() / (c.name + "-victim");
        write_bytes(victim, "secret");
        fs::create_symlink(victim, shared / "p.st");
        ASSERT_EQ(::lchown((shared / "p.st").c_str(), c.link_owner, 0), 0);

        auto saved = write_text_file_blocking((shared / "p.st").string(), "new");
        EXPECT_EQ(saved.has_value(), c.followed) << c.name;
        EXPECT_EQ(read_bytes(victim), c.followed ? "new" : "secret") << c.name;
        if (!c.followed) {
            EXPECT_EQ(saved.error(), "Permission denied (os error 13)") << c.name;
        }
        EXPECT_TRUE(fs::is_symlink(shared / "p.st")) << c.name;
    }
}
