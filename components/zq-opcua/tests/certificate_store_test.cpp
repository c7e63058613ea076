/*
 * Opens a CertificateStore in a new temporary folder for each test and judges it by what lies on
 * disk: modes, key, certificate and the folders for rejected and trusted certificates. The fixture
 * only names the store's folder, so a test can first put an open folder, a link, a file or a
 * foreign folder in its place and then call open. Trust is tested as a sequence: reject writes the
 * certificate to a file, and moving that file makes trusts accept the chain.
 */
#include "zq_opcua/ua/certificate_store.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <test_support/temp_dir.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace zq_opcua::ua {
namespace {

namespace fs = std::filesystem;

const ApplicationIdentity identity{"urn:uaprobe-client", "Uaprobe Client"};

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses lstat so that a symbolic link would show its own mode and not that of its target. The
// zeroed struct makes a failed call give 0, which matches neither 0700 nor 0600.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class CertificateStoreTest : public ::testing::Test {
  protected:
    // Must stay declared before folder_, whose initializer reads it.
    test_support::TempDir root_{"zq-opcua-store"};
    fs::path folder_ = root_.path() / "uaprobe-pki";
};

TEST_F(CertificateStoreTest, CreatesAPrivateFolderWithAKeyAndItsSelfSignedCertificate) {
    auto store = CertificateStore::open(folder_, identity);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(mode_of(folder_), 0700u);
    EXPECT_EQ(mode_of(store->private_key_file()), 0600u);

    auto der = read_file(store->certificate_file());
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a separate
    // cursor.
    const unsigned char* cursor = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    ASSERT_TRUE(certificate);
    std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(store->private_key_file().c_str(), "r"),
                                                      fclose);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
    EXPECT_EQ(X509_check_issued(certificate.get(), certificate.get()), X509_V_OK);  // self-signed
    // The call returns a newly allocated list that belongs to the test, hence the
    // GENERAL_NAMES_free after the loop.
    auto* names = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_NE(names, nullptr);
    bool has_uri = false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        auto* name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_URI) continue;
        auto* uri = name->d.uniformResourceIdentifier;
        // The string is built from pointer and length, so the comparison does not depend on a
        // terminating zero. Each URI name overwrites has_uri, so with several of them the last one
        // decides.
        has_uri = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                              ASN1_STRING_length(uri)) == identity.application_uri;
    }
    GENERAL_NAMES_free(names);
    EXPECT_TRUE(has_uri);

    auto again = CertificateStore::open(folder_, identity);
    ASSERT_TRUE(again);
    EXPECT_EQ(read_file(again->certificate_file()), der);  // made once, then kept
}

TEST_F(CertificateStoreTest, TightensAnOpenFolderOfOurOwn) {
    ASSERT_TRUE(fs::create_directory(folder_));
    // Set in a separate step because the umask cuts the mode given at creation; this way the
    // folder really starts at 0777.
    fs::permissions(folder_, fs::perms::all);
    ASSERT_TRUE(CertificateStore::open(folder_, identity));
    EXPECT_EQ(mode_of(folder_), 0700u);
}

TEST_F(CertificateStoreTest, RefusesASymbolicLinkAFileAndAFolderOfAnotherUser) {
    fs::create_directory(root_ / "elsewhere");
    // The link leads to a real folder, so a check that followed links would find nothing wrong.
    fs::create_directory_symlink(root_ / "elsewhere", folder_);
    auto linked = CertificateStore::open(folder_, identity);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "certificate store " + folder_.string() +
                                  ": not a folder (a symbolic link or a file)");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));  // nothing written through the link

    // Removes the link itself and not its target, which frees the name for the plain file.
    fs::remove(folder_);
    { std::ofstream(folder_) << "x"; }
    EXPECT_FALSE(CertificateStore::open(folder_, identity));

    // The link and file checks above have already run at this point; a skip leaves out only the
    // part that needs chown.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    fs::remove(folder_);
    fs::create_directory(folder_);
    // The test runs as user 0 here, so any other owner makes the folder a foreign one.
    ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
    auto foreign = CertificateStore::open(folder_, identity);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(),
              "certificate store " + folder_.string() + ": belongs to another user");
}

TEST_F(CertificateStoreTest, TrustsOnlyCertificatesMovedIntoTheTrustedFolder) {
    auto store = CertificateStore::open(folder_, identity);
    ASSERT_TRUE(store);
    auto chain = read_file(store->certificate_file());  // stands in for a server's certificate
    // Copied before the chain is doubled: reject must write the first certificate alone, n bytes
    // out of the 2n it is given.
    auto first_of_chain = chain;
    chain.insert(chain.end(), chain.begin(), chain.end());  // a chain of two

    EXPECT_FALSE(store->trusts(chain));
    auto rejected = store->reject(chain);
    EXPECT_EQ(rejected.parent_path(), folder_ / "rejected/certs");
    EXPECT_EQ(read_file(rejected), first_of_chain);
    // Being kept among the rejected certificates gives no trust.
    EXPECT_FALSE(store->trusts(chain));

    // The store was opened before this move, so trusts has to notice a change made in the folder
    // afterwards.
    fs::rename(rejected, store->trusted_folder() / rejected.filename());
    EXPECT_TRUE(store->trusts(chain));
    // An empty chain stays untrusted even while the trusted folder holds a certificate.
    EXPECT_FALSE(store->trusts({}));
}

}  // namespace
}  // namespace zq_opcua::ua
