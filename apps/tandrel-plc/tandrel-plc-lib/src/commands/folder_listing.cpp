// One level of a project folder, in the order the project tree shows it.

#include "file_system.hpp"
#include "tandrel_plc_lib/commands/files.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace tandrel_plc_lib::commands::files {

namespace {

// Full Unicode lower-casing, the same everywhere (no language-specific rules).
std::string lower_case(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Folders first, then names after lower-casing, byte by byte; equal ones keep the system's order.
void sort_for_tree(std::vector<FileEntry>& entries) {
    struct Keyed {
        std::string key;
        FileEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (FileEntry& entry : entries) keyed.push_back({lower_case(entry.name), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.key < b.key;  // std::string compares as unsigned bytes, shorter prefix first
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

}  // namespace

std::expected<std::vector<FileEntry>, std::string> list_project_files_blocking(std::string dir) {
    if (auto refused = refuse_nul_path(dir); !refused) return std::unexpected(refused.error());
    struct stat status {};
    // A folder that cannot be examined (missing, unreachable) simply has nothing to show.
    if (::stat(dir.c_str(), &status) != 0) return std::vector<FileEntry>{};

    std::unique_ptr<DIR, CloseDir> folder(::opendir(dir.c_str()));
    if (!folder) return std::unexpected(system_error_text(errno));
    const std::string prefix = dir.ends_with('/') ? dir : dir + '/';

    std::vector<FileEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(system_error_text(errno));
            break;
        }
        const std::string_view raw_name = entry->d_name;
        if (raw_name.starts_with('.')) continue;  // hidden entries, "." and ".." alike
        struct stat own {};
        if (::fstatat(::dirfd(folder.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(system_error_text(errno));
        }
        std::string name = lossy_utf8(raw_name);
        std::string path = prefix + name;
        entries.push_back({std::move(name), std::move(path), S_ISDIR(own.st_mode)});
    }
    sort_for_tree(entries);
    return entries;
}

}  // namespace tandrel_plc_lib::commands::files
