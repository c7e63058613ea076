#include "zq_opcua/ua/certificate_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zq_opcua::ua {
namespace {

namespace fs = std::filesystem;

class CertificateStore : public ::testing::Test {
  protected:
    void SetUp() override {
        auto pattern = (fs::temp_directory_path() / "zq-opcua-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static unsigned mode_of(const fs::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 0777;
    }

    fs::path root_;
};

TEST_F(CertificateStore, CreatesAPrivateFolder) {
    auto store = root_ / "uaprobe-pki";
    ASSERT_TRUE(prepare_certificate_store(store));
    EXPECT_TRUE(fs::is_directory(store));
    EXPECT_EQ(mode_of(store), 0700u);
    EXPECT_TRUE(prepare_certificate_store(store));  // and takes it again
}

TEST_F(CertificateStore, TightensAnOpenFolderOfOurOwn) {
    auto store = root_ / "uaprobe-pki";
    ASSERT_TRUE(fs::create_directory(store));
    fs::permissions(store, fs::perms::all);
    ASSERT_TRUE(prepare_certificate_store(store));
    EXPECT_EQ(mode_of(store), 0700u);
}

TEST_F(CertificateStore, RefusesASymbolicLink) {
    auto target = root_ / "elsewhere";
    fs::create_directory(target);
    auto store = root_ / "uaprobe-pki";
    fs::create_directory_symlink(target, store);
    auto result = prepare_certificate_store(store);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "certificate store " + store.string() + ": not a folder (a symbolic link or a file)");
}

TEST_F(CertificateStore, RefusesAFile) {
    auto store = root_ / "uaprobe-pki";
    { std::ofstream(store) << "x"; }
    EXPECT_FALSE(prepare_certificate_store(store));
}

TEST_F(CertificateStore, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    auto store = root_ / "uaprobe-pki";
    fs::create_directory(store);
    ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
    auto result = prepare_certificate_store(store);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "certificate store " + store.string() + ": belongs to another user");
}

}  // namespace
}  // namespace zq_opcua::ua
