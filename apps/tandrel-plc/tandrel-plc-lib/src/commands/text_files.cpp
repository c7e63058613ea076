// Reading and writing whole text files.
//
// A save replaces the file atomically: the text goes into a new file in the same folder, reaches
// the disk, and is renamed over the target, so a save that fails half-way (disk full, file-size
// limit) leaves the old content whole. The new file takes the old one's permissions and owner; a
// symbolic link stays a link and its target receives the text. Where no file can be created
// beside the target (a folder the user may not write to, holding a file the user may write), the
// text is written in place over the old content, which is kept in memory and put back should the
// write fail. Only regular files are read or written: a device never ends and a pipe can block
// the thread for ever.

#include "file_system.hpp"
#include "tandrel_plc_lib/commands/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tandrel_plc_lib::commands::files {

namespace {

using Outcome = std::expected<void, std::string>;

std::unexpected<std::string> failure(int error_number) {
    return std::unexpected(system_error_text(error_number));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now, so that a failure to close (data that never reached the file) is seen.
    Outcome close() {
        const int result = ::close(std::exchange(fd_, -1));
        if (result != 0 && errno != EINTR) return failure(errno);
        return {};
    }

  private:
    int fd_;
};

FileDescriptor open_file(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

Outcome write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The folder part of a path, with its final "/"; empty for a bare name.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The system's own rule for links in a sticky folder that everyone may write to (such as /tmp):
// another user may have planted the link there, so it is followed only when it belongs to us or
// to the folder's owner.
bool may_follow(const std::string& link, const struct stat& link_status) {
    const std::string folder = folder_of(link);
    struct stat folder_status {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folder_status) != 0) return false;
    const bool shared = (folder_status.st_mode & S_ISVTX) && (folder_status.st_mode & S_IWOTH);
    return !shared || link_status.st_uid == ::geteuid() ||
           link_status.st_uid == folder_status.st_uid;
}

// The file a chain of symbolic links ends in (which need not exist yet), or the error number of a
// link that may not be followed. A chain that cannot be followed otherwise is left where it
// stops; opening the path then reports why.
std::expected<std::string, int> follow_links(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (!may_follow(path, status)) return std::unexpected(EACCES);
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return path;
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folder_of(path) + target;
    }
    return path;
}

std::unexpected<std::string> too_large(std::uint64_t size) {
    return std::unexpected(fmt::format("file is too large: {} bytes (the limit is {} MiB)", size,
                                       max_text_file_bytes >> 20));
}

// The whole content of an open file, from its current offset; refused when the file is no regular
// file or passes the size limit (also one whose size the system does not know in advance).
std::expected<std::string, std::string> read_regular_file(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return failure(errno);
    if (S_ISDIR(status.st_mode)) return failure(EISDIR);
    if (!S_ISREG(status.st_mode)) return std::unexpected(std::string(not_regular_file_text));
    const auto expected_size = static_cast<std::uint64_t>(status.st_size);
    if (expected_size > max_text_file_bytes) return too_large(expected_size);
    std::string text;
    text.reserve(static_cast<std::size_t>(expected_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > max_text_file_bytes) return too_large(text.size());
    }
}

// Makes `bytes` the file's whole content, on the disk.
Outcome overwrite(int fd, std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data() + offset, bytes.size() - offset, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(errno);
        }
        offset += static_cast<std::size_t>(written);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return failure(errno);
    if (::fsync(fd) != 0) return failure(errno);
    return {};
}

// Writes over the old content without truncating first, so that only bytes beyond the old end
// need new room; on failure the old content goes back into the blocks it already had.
Outcome replace_in_place(const std::string& target, std::string_view text) {
    FileDescriptor file = open_file(target, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (!file) return failure(errno);
    auto old = read_regular_file(file.get());
    if (!old) return std::unexpected(old.error());
    auto written = overwrite(file.get(), text);
    if (!written) {
        if (auto restored = overwrite(file.get(), *old); !restored) {
            return std::unexpected(fmt::format("{}; the old content could not be put back: {}",
                                               written.error(), restored.error()));
        }
        return written;
    }
    return file.close();
}

// A new file beside the target, removed again unless it was renamed over the target.
class TemporaryFile {
  public:
    static std::expected<TemporaryFile, int> create_beside(const std::string& target) {
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::uint64_t tag = (std::uint64_t{random()} << 32) | random();
            std::string path = fmt::format("{}.tandrel-save-{:016x}", folder_of(target), tag);
            // Mode 0666 as for any newly created file: the process's umask still applies.
            FileDescriptor fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd) return TemporaryFile(std::move(path), std::move(fd));
            if (errno != EEXIST) return std::unexpected(errno);
        }
        return std::unexpected(EEXIST);
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : path_(std::move(other.path_)),
          fd_(std::move(other.fd_)),
          renamed_(std::exchange(other.renamed_, true)) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!renamed_) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    Outcome close() { return fd_.close(); }
    Outcome rename_over(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return failure(errno);
        renamed_ = true;
        return {};
    }

  private:
    TemporaryFile(std::string path, FileDescriptor fd)
        : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

// Gives the new file the old one's owner and permissions; false when the owner cannot be kept.
bool take_over_identity(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Makes the rename itself durable; a folder that cannot be synced loses nothing already written.
void sync_folder_of(const std::string& path) {
    const std::string folder = folder_of(path);
    FileDescriptor dir = open_file(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
    if (dir) ::fsync(dir.get());
}

}  // namespace

std::expected<std::string, std::string> read_text_file_blocking(std::string path) {
    if (auto refused = refuse_nul_path(path); !refused) return std::unexpected(refused.error());
    // Not blocking, so that opening a pipe with no writer returns at once (and is then refused).
    FileDescriptor file = open_file(path, O_RDONLY | O_NONBLOCK);
    if (!file) return failure(errno);
    auto text = read_regular_file(file.get());
    if (!text) return text;
    if (!is_valid_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
    return text;
}

std::expected<void, std::string> write_text_file_blocking(std::string path, std::string text) {
    if (auto refused = refuse_nul_path(path); !refused) return refused;
    const auto followed = follow_links(path);
    if (!followed) return failure(followed.error());
    const std::string& target = *followed;

    struct stat old {};
    const bool exists = ::lstat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return failure(errno);
    if (exists && S_ISDIR(old.st_mode)) return failure(EISDIR);
    if (exists && !S_ISREG(old.st_mode)) return std::unexpected(std::string(not_regular_file_text));
    if (exists) {
        // Refuse what writing in place would refuse (a read-only file), without touching it.
        FileDescriptor probe = open_file(target, O_WRONLY | O_NONBLOCK);
        if (!probe) return failure(errno);
    }

    auto temporary = TemporaryFile::create_beside(target);
    if (!temporary) {
        if (temporary.error() == EACCES || temporary.error() == EPERM) {
            return replace_in_place(target, text);
        }
        return failure(temporary.error());
    }
    if (exists && !take_over_identity(temporary->fd(), old)) return replace_in_place(target, text);
    if (auto written = write_all(temporary->fd(), text); !written) return written;
    if (::fsync(temporary->fd()) != 0) return failure(errno);
    if (auto closed = temporary->close(); !closed) return closed;
    if (auto renamed = temporary->rename_over(target); !renamed) return renamed;
    sync_folder_of(target);
    return {};
}

}  // namespace tandrel_plc_lib::commands::files
