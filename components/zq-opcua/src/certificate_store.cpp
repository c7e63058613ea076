#include "zq_opcua/ua/certificate_store.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zq_opcua::ua {

std::expected<void, std::string> prepare_certificate_store(const std::filesystem::path& folder) {
    auto failure = [&folder](std::string_view why) {
        return std::unexpected(fmt::format("certificate store {}: {}", folder.string(), why));
    };
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(std::strerror(errno));
    // Opened without following links, so the checks below apply to the folder itself.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return failure("not a folder (a symbolic link or a file)");
        return failure(std::strerror(errno));
    }
    struct stat info {};
    bool stat_ok = ::fstat(fd, &info) == 0;
    int stat_errno = errno;
    std::expected<void, std::string> result;
    if (!stat_ok) {
        result = failure(std::strerror(stat_errno));
    } else if (info.st_uid != ::geteuid()) {
        result = failure("belongs to another user");
    } else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = failure(std::strerror(errno));
    }
    ::close(fd);
    return result;
}

}  // namespace zq_opcua::ua
