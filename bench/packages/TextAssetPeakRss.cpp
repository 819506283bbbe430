// Peak resident memory added by loading a 256 MiB text asset from an XOR bundle through the package manager,
// beyond the asset itself. The package is built in one child process and loaded in another, so the load starts
// from a clean high-water mark. Prints the figure and fails when it exceeds 8 MiB or a byte reads back wrong.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "BenchSchemes.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Resources/TextAsset.h"
#include "Tools/Publish/PackageBuilder.h"

namespace {

using namespace Kelvane::Packages;
namespace fs = std::filesystem;

// 268,435,456 bytes. Giving the literal the type size_t keeps the shift out of int arithmetic.
constexpr std::size_t AssetLength = std::size_t{256} << 20;
constexpr long LimitKiB = 8 * 1024;
constexpr const char* Location = "Assets/HotUpdate/Big/Content.bytes";

// Returns the highest resident size this process has reached, in KiB, or -1 when the line is
// absent. The prefix is six characters long and stol skips the blanks after it and stops at the
// unit, so "VmHWM:   5120 kB" gives 5120.
long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Runs the step in a forked copy of the process and returns true when that copy exits with 0. The
// exit status is the one result that comes back: whatever the step changes in memory is lost with
// the child, and a child killed by a signal counts as failed.
bool InChild(const std::function<bool()>& step) {
    // Text still buffered at the fork would be printed by parent and child alike.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        bool ok = false;
        try {
            ok = step();
        } catch (const std::exception& error) {
            std::printf("failed: %s\n", Kelvane::MessageOf(error).c_str());
        }
        // _exit skips the flushing of stdio buffers, so the child's output would be lost without
        // this call.
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fixed seed lets the child that builds and the parent that hashes produce the same bytes
// independently.
std::vector<std::uint8_t> Content() {
    std::mt19937 random(3);
    std::vector<std::uint8_t> content(AssetLength);
    for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
    return content;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("kelvane-asset-rss-" + std::to_string(::getpid()));
    const auto scheme = PackagesBench::MakeBenchScheme("xor");
    std::string expected;
    bool ok = InChild([&] {
        const auto content = Content();
        fs::create_directories((root / "source" / Location).parent_path());
        Zeltra::AtomicFile::Write(root / "source" / Location, content);
        PackageBuildOptions options;
        options.source = root / "source";
        options.outRoot = root / "server";
        options.version = "1.0";
        options.scheme = "xor";
        options.encryption = scheme.publisher->EncryptionServices();
        options.manifestProcess = scheme.publisher->ManifestProcessServices();
        options.builtinRoot = root / "builtin";
        PackageBuilder::Build(options);
        return true;
    });
    expected = Kelvane::Net::Sha256::Hex(Content());
    ok = ok && InChild([&] {
             PackageManagerSettings settings;
             settings.cacheRoot = root / "cache";
             settings.builtinRoot = root / "builtin";
             settings.updateWithEngine = false;
             ResourcePackageManager manager(settings);
             const auto run = [&](const auto& operation) {
                 while (!operation->IsDone()) manager.Update();
             };
             auto package = manager.CreatePackage("main");
             auto builtin = FileSystemParameters::CreateDefaultBuiltinFileSystemParameters(scheme.decryption);
             builtin->AddParameter(FileSystemParameters::ManifestServices, scheme.restore);
             run(package->InitializeAsync(OfflinePlayModeParameters{*builtin}));
             run(package->UpdatePackageManifestAsync("1.0", 60));
             const long before = PeakRssKiB();
             auto handle = package->LoadTextAssetAsync(Location);
             run(handle);
             const auto asset = handle->GetTextAsset();
             const long added = PeakRssKiB() - before - static_cast<long>(AssetLength / 1024);
             const bool correct = asset && Kelvane::Net::Sha256::Hex(asset->bytes()) == expected;
             std::printf("256 MiB text asset from an XOR bundle through the manager: peak RSS beyond the asset %ld KiB "
                         "(limit %ld KiB), %s%s\n",
                         added, LimitKiB, correct ? "bytes correct" : "BYTES WRONG ",
                         asset ? "" : handle->Error().c_str());
             return correct && added <= LimitKiB;
         });
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
