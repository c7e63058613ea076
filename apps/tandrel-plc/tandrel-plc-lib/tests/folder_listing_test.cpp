// One level of a project folder in the project tree's order.

#include "tandrel_plc_lib/commands/files.hpp"

#include <gtest/gtest.h>
#include <test_support/temp_dir.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using tandrel_plc_lib::commands::files::FileEntry;
using tandrel_plc_lib::commands::files::list_project_files_blocking;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

// Keeps the listing's own order and drops the path and folder flag, so one vector comparison
// checks content and order together.
std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) out.push_back(e.name);
    return out;
}

// A failed listing is recorded as a test failure and then turned into an empty vector. A test that
// expects an empty listing therefore still fails if the call returned an error.
std::vector<FileEntry> list(const std::string& dir) {
    auto listed = list_project_files_blocking(dir);
    EXPECT_TRUE(listed.has_value()) << listed.error();
    return listed.value_or(std::vector<FileEntry>{});
}

}  // namespace

// By bytes "A.st" would come before "a.fbd"; lower-cased, "a.fbd" comes before "a.st" because f
// sorts before s. Names that start with a dot are left out, folders and files alike.
TEST(FolderListing, FoldersFirstThenLowerCasedNames) {
    TempDir dir;
    for (const char* folder : {"src", "Lib", ".git"}) fs::create_directory(dir.path() / folder);
    for (const char* file : {"b.st", "A.st", "a.fbd", ".hidden"})
        write_bytes(dir.path() / file, "");
    write_bytes(dir.path() / "src/inner.st", "");  // one level only

    const auto entries = list(dir.path().string());
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Lib", "src", "a.fbd", "A.st", "b.st"}));
    // The indexing below needs five entries, and the comparison above does not stop the test when
    // it fails.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_TRUE(entries[0].is_dir);
    EXPECT_TRUE(entries[1].is_dir);
    EXPECT_FALSE(entries[2].is_dir);
    // Lower-casing serves the comparison alone: the path keeps the name's own capitals.
    EXPECT_EQ(entries[3].path, dir / "A.st");
}

// Lower-casing is Unicode's full mapping (İ becomes i and a combining dot, so it sorts after
// "iz"); the comparison is by UTF-8 bytes, so accented letters sort after "z".
TEST(FolderListing, OrdersNamesThatNeedUnicodeLowerCasing) {
    TempDir dir;
    for (const char* file : {"İz.st", "iz.st", "Zebra.st", "Äpfel.st", "ápple.st", "ÉCLAIR.st",
                             "eclair.st", "ΣΟΦΙΑ.st", "Main.st", "main", "ẞ.st", "ß.st"}) {
        write_bytes(dir.path() / file, "");
    }
    const auto listed = names(list(dir.path().string()));
    ASSERT_EQ(listed.size(), 12u);
    // "main" comes before "Main.st" because it is a prefix of "main.st". The last six follow their
    // first letter's UTF-8 bytes after lower-casing: ß is C3 9F, á C3 A1, ä C3 A4, é C3 A9 and σ
    // CF 83.
    const std::vector<std::string> expected{"eclair.st", "iz.st",    "İz.st",     "main",
                                            "Main.st",   "Zebra.st", "ß or ẞ",    "ß or ẞ",
                                            "ápple.st",  "Äpfel.st", "ÉCLAIR.st", "ΣΟΦΙΑ.st"};
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (expected[i] == "ß or ẞ") {
            // ẞ lower-cases to ß: the two names compare equal and keep the system's order.
            EXPECT_TRUE(listed[i] == "ß.st" || listed[i] == "ẞ.st") << listed[i];
        } else {
            EXPECT_EQ(listed[i], expected[i]) << "at " << i;
        }
    }
}

TEST(FolderListing, LinksAreNotFoldersAndPathsJoinOnce) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink("real", dir.path() / "link");
    // The target does not exist, yet the link must still be listed.
    fs::create_symlink("gone", dir.path() / "dangling");
    // FF and FE cannot occur in UTF-8. Each becomes one U+FFFD (EF BF BD) in the listed name.
    write_bytes(dir.path() / std::string("bad\xFF\xFEname"), "");

    const auto plain = list(dir.path().string());
    const auto slashed = list(dir.path().string() + "/");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(names(plain), (std::vector<std::string>{"real", "bad\xEF\xBF\xBD\xEF\xBF\xBDname",
                                                      "dangling", "link"}));
    EXPECT_TRUE(plain[0].is_dir);
    // This link points to a real folder, but the entry describes the link itself, so it also sorts
    // among the files.
    EXPECT_FALSE(plain[3].is_dir);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].path, dir / plain[i].name);
        // A trailing slash on the folder must not produce a double slash in the joined path.
        EXPECT_EQ(slashed[i].path, plain[i].path);
    }
}

TEST(FolderListing, MissingFolderIsEmptyAndFileIsAnError) {
    TempDir dir;
    write_bytes(dir.path() / "file.st", "");
    fs::create_directory(dir.path() / "only-hidden");
    write_bytes(dir.path() / "only-hidden/.x", "");

    // The helper reports errors as failures, so these lines check for success as well as for an
    // empty result.
    EXPECT_TRUE(list(dir / "missing").empty());
    EXPECT_TRUE(list("").empty());
    EXPECT_TRUE(list(dir / "only-hidden").empty());

    // Called directly, because the helper would count the expected error as a failure.
    auto of_file = list_project_files_blocking(dir / "file.st");
    ASSERT_FALSE(of_file.has_value());
    EXPECT_EQ(of_file.error(), "Not a directory (os error 20)");

    // The NUL is appended as a counted string, since a plain "\0" literal would add nothing. A C
    // system call would stop at it and see the folder's own path.
    auto with_nul = list_project_files_blocking(dir.path().string() + std::string(1, '\0'));
    ASSERT_FALSE(with_nul.has_value());
    EXPECT_EQ(with_nul.error(), "path contains a NUL character");
}
