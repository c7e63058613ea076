#pragma once
// Points the system temporary directory, and with it the OPC UA client's certificate store, at a
// fresh folder for the life of the object.

#include <test_support/temp_dir.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace zq_opcua::testing {

class TemporaryTmpdir {
  public:
    TemporaryTmpdir() {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder().c_str(), 1);
    }
    ~TemporaryTmpdir() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    const std::filesystem::path& folder() const { return folder_.path(); }
    std::filesystem::path store() const { return folder() / "uaprobe-pki"; }

  private:
    test_support::TempDir folder_{"zq-opcua-tmp"};
    std::optional<std::string> old_;
};

}  // namespace zq_opcua::testing
