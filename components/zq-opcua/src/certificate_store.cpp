/*
 * Keeps the client's own certificate and key, the trusted server certificates and the rejected
 * ones in a folder tree on disk. Opening the store prepares the folders and, if there is no
 * private key yet, generates a self-signed identity. Trust is decided by comparing a server's
 * certificate with the files in the trusted folder, and a refused one is saved so that a user can
 * move it there. Files are written under a temporary name and then linked into place, which lets
 * several processes share one store.
 */
#include "zq_opcua/ua/certificate_store.hpp"

#include "self_signed_certificate.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zq_opcua::ua {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> failure(const fs::path& folder, std::string_view why) {
    return std::unexpected(fmt::format("certificate store {}: {}", folder.string(), why));
}

// The folder itself: ours alone, and no link to somewhere else.
std::expected<void, std::string> prepare_folder(const fs::path& folder) {
    // An existing entry is accepted for now; what it is and who owns it is checked on the
    // descriptor opened below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure(folder, std::strerror(errno));
    }
    // Opened without following links, so the checks below apply to the folder itself.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            return failure(folder, "not a folder (a symbolic link or a file)");
        }
        return failure(folder, std::strerror(errno));
    }
    struct stat info {};
    bool stat_ok = ::fstat(fd, &info) == 0;
    // Saved at once, because later calls may change errno before the message is built.
    int stat_errno = errno;
    std::expected<void, std::string> result;
    if (!stat_ok) {
        result = failure(folder, std::strerror(stat_errno));
    } else if (info.st_uid != ::geteuid()) {
        result = failure(folder, "belongs to another user");
    } else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = failure(folder, std::strerror(errno));
    }
    ::close(fd);
    return result;
}

std::expected<void, std::string> make_folder(const fs::path& store, const fs::path& relative) {
    auto path = store;
    // Creates one level per round, so "own/certs" first makes own and then own/certs. Folders that
    // already exist are left as they are.
    for (const auto& part : relative) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            return failure(store, fmt::format("{}: {}", relative.string(), std::strerror(errno)));
        }
    }
    return {};
}

// Writes a file of mode 0600 that appears whole or not at all; false when it already exists.
std::expected<bool, std::string> write_new_file(const fs::path& path,
                                                std::span<const std::uint8_t> bytes) {
    // The temporary file lives in the target's own folder because a hard link cannot cross file
    // systems. mkstemp replaces the X characters in place and creates the file with mode 0600.
    auto temp = (path.parent_path() / ".new-XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal that interrupts the write before any byte went out is no failure, and a short
        // write simply continues from the new offset.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the final name exists, so the name should not come to refer to
    // half-written content after a crash.
    bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link fails with EEXIST when the name is taken, where rename would silently replace the file.
    // That makes it the atomic test for who came first.
    bool created = complete && ::link(temp.c_str(), path.c_str()) == 0;
    // Must be read before unlink, which can overwrite errno.
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (!complete) return std::unexpected(fmt::format("{}: cannot be written", path.string()));
    if (!created && link_errno != EEXIST) {
        return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(link_errno)));
    }
    return created;
}

// A file that cannot be opened yields an empty vector, just like an empty file, so callers have to
// treat the two alike.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first certificate of a DER chain (the whole input when it does not parse).
ByteString first_certificate(std::span<const std::uint8_t> chain) {
    auto certificate = Certificate::parse(chain);
    return certificate ? certificate->der() : ByteString(chain.begin(), chain.end());
}

// The SHA-1 thumbprint in hex, as OPC UA names certificates.
std::string thumbprint(std::span<const std::uint8_t> der) {
    std::string hex;
    for (auto byte : sha1(der)) hex += fmt::format("{:02x}", byte);
    return hex;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::expected<CertificateStore, std::string> CertificateStore::open(
    fs::path folder, const ApplicationIdentity& identity) {
    if (auto prepared = prepare_folder(folder); !prepared) return std::unexpected(prepared.error());
    for (const char* relative : {"own/certs", "own/private", "trusted/certs", "rejected/certs"}) {
        if (auto made = make_folder(folder, relative); !made) return std::unexpected(made.error());
    }
    CertificateStore store(std::move(folder));
    std::error_code error;
    // Only the key's presence counts. With a key in place nothing is generated, even if the
    // certificate is absent; own_identity reports that later.
    if (fs::exists(store.private_key_file(), error)) return store;

    auto made = make_self_signed_certificate(identity);
    if (!made) return failure(store.folder_, made.error());
    // The key goes first: a store with a key is complete, and only one of several processes
    // that start at once gets to place its key and the certificate that belongs to it.
    auto key = write_new_file(store.private_key_file(), bytes_of(made->private_key_pem));
    if (!key) return failure(store.folder_, key.error());
    // False means another process placed its key first. The pair generated here is then dropped,
    // since its certificate would not match the key on disk.
    if (*key) {
        // A leftover certificate belongs to some earlier key, and write_new_file would leave it
        // standing because it never replaces a file.
        fs::remove(store.certificate_file(), error);
        auto certificate = write_new_file(store.certificate_file(), made->certificate_der);
        if (!certificate) return failure(store.folder_, certificate.error());
    }
    return store;
}

fs::path CertificateStore::certificate_file() const {
    return folder_ / "own/certs/client_cert.der";
}

fs::path CertificateStore::private_key_file() const {
    return folder_ / "own/private/client_key.pem";
}

fs::path CertificateStore::trusted_folder() const {
    return folder_ / "trusted/certs";
}

std::expected<OwnIdentity, std::string> CertificateStore::own_identity() const {
    auto certificate = read_file(certificate_file());
    auto pem = read_file(private_key_file());
    auto key = RsaKey::from_private_pem({reinterpret_cast<const char*>(pem.data()), pem.size()});
    std::fill(pem.begin(), pem.end(), 0);
    // A missing key file was read as empty bytes, so it shows up here as a parse error.
    if (!key)
        return failure(folder_, fmt::format("{}: {}", private_key_file().string(), key.error()));
    if (certificate.empty())
        return failure(folder_, fmt::format("{}: missing or empty", certificate_file().string()));
    return OwnIdentity{std::move(certificate), std::move(*key)};
}

bool CertificateStore::trusts(std::span<const std::uint8_t> certificate_chain) const {
    auto wanted = first_certificate(certificate_chain);
    // Without this check an empty input would equal an empty file in the trusted folder and count
    // as trusted.
    if (wanted.empty()) return false;
    std::error_code error;
    // If the folder cannot be read, the iterator starts at its end and the answer is false.
    for (const auto& entry : fs::directory_iterator(trusted_folder(), error)) {
        if (!entry.is_regular_file(error)) continue;
        auto trusted = read_file(entry.path());
        // Trust needs a byte-for-byte match with the DER form of the first certificate. Issuers
        // are not consulted, and a PEM copy of the same certificate does not match.
        if (std::equal(trusted.begin(), trusted.end(), wanted.begin(), wanted.end())) return true;
    }
    return false;
}

fs::path CertificateStore::reject(std::span<const std::uint8_t> certificate_chain) const {
    auto certificate = first_certificate(certificate_chain);
    // The name depends on the content alone, so rejecting the same certificate again finds the
    // existing file instead of piling up copies.
    auto path = folder_ / "rejected/certs" / (thumbprint(certificate) + ".der");
    (void)write_new_file(path, certificate);
    return path;
}

}  // namespace zq_opcua::ua
