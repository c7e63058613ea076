#pragma once
// A throw-away minisign key pair made with Debian's minisign, and files signed with it.

#include <test_support/temp_dir.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tandrel_test {

inline int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class SigningKey {
  public:
    explicit SigningKey(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        run("minisign -G -W -f -p '" + pub().string() + "' -s '" + sec().string() + "'");
    }
    std::filesystem::path pub() const { return folder_ / "key.pub"; }
    std::filesystem::path sec() const { return folder_ / "key.sec"; }

    // Signs `file` (legacy form when asked) and answers the signature file's text.
    std::string sign(const std::filesystem::path& file, bool legacy) const {
        std::filesystem::path sig = file;
        sig += ".minisig";
        run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + sec().string() +
            "' -t 'release 9.9.9' -m '" + file.string() + "' -x '" + sig.string() + "'");
        return test_support::read_bytes(sig);
    }

  private:
    std::filesystem::path folder_;
};

}  // namespace tandrel_test
