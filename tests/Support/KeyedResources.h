#pragma once
// A copy of the launcher's built-in resources with an AES key configuration made by kelvane-pack, for tests that
// run the real schemes. A scheme keeps the key configuration it loaded first, so a suite makes one copy and keeps
// it for the whole run.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace Kelvane::Testing {

inline std::unique_ptr<TempDirectory> ResourcesWithAesKey(const std::string& packProgram, std::string_view prefix) {
    namespace fs = std::filesystem;
    auto made = std::make_unique<TempDirectory>(prefix);
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    fs::copy(fs::path(source ? source : ".") / "App" / "Resources", made->path(), fs::copy_options::recursive);
    fs::create_directories(*made / "EncryptConfigs");
    const auto keygen = RunProgram(packProgram, {"keygen", "--scheme", "aes", "--out",
                                                 (*made / "EncryptConfigs" / "AesConfig.asset.json").string()});
    if (keygen.exitCode != 0) throw std::runtime_error("kelvane-pack keygen failed: " + keygen.output);
    return made;
}

}  // namespace Kelvane::Testing
