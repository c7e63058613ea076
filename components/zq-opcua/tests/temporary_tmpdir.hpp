#pragma once
// Points the system temporary directory, and with it the OPC UA client's certificate store, at a
// fresh folder for the life of the object.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace zq_opcua::testing {

class TemporaryTmpdir {
  public:
    TemporaryTmpdir() {
        auto pattern = (std::filesystem::temp_directory_path() / "zq-opcua-tmp-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    ~TemporaryTmpdir() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(folder_);
    }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path store() const { return folder_ / "uaprobe-pki"; }

  private:
    std::filesystem::path folder_;
    std::optional<std::string> old_;
};

}  // namespace zq_opcua::testing
