#include "programs.hpp"

#include <string>

namespace tandrel_bench {

std::filesystem::path program_path(std::string_view name, std::string_view extension) {
    return std::filesystem::path(TANDREL_SOURCE_DIR) / "bench" / "programs" /
           (std::string(name) + std::string(extension));
}

std::filesystem::path sample_path(std::string_view id) {
    return std::filesystem::path(TANDREL_BINARY_DIR) / "samples" / (std::string(id) + ".st");
}

}  // namespace tandrel_bench
