// Peak resident memory added by reading a 256 MiB XOR-encrypted file through XorStream in 2048-byte reads (the
// engine's read size for stream loads): once read to the end, once loaded as a bundle (checksum over the whole
// stream, then the archive opened and an entry read). Each measurement runs in its own child process so that
// it starts from a clean high-water mark. Prints the figures and fails when one exceeds 8 MiB or a byte
// reads back wrong.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Zeltra/Bundles/AssetBundle.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Bundles/AssetBundleWriter.h"
#include "Runtime/Encrypt/Stream/XorStream.h"
#include "Runtime/Encrypt/Stream/XorTransform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kelvane::Core::Encrypt::XorAtOffset;
using Kelvane::Core::Encrypt::XorStream;

constexpr std::size_t FileLength = std::size_t{256} << 20;
constexpr std::size_t PlainPeriod = std::size_t{1} << 20;  // the plain file repeats this block
constexpr std::size_t ReadLength = 2048;
constexpr std::size_t BundleParts = 64;  // the bundle holds 64 entries of 4 MiB
constexpr long LimitKiB = 8 * 1024;

long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::shared_ptr<XorStream> OpenXor(const std::shared_ptr<const Bytes>& key, const std::filesystem::path& path) {
    return std::make_shared<XorStream>(key, path, Zeltra::FileMode::Open, Zeltra::FileAccess::Read,
                                       Zeltra::FileShare::Read);
}

// Adds the XOR layer to a file in place, a block at a time.
void EncryptInPlace(const std::filesystem::path& path, const Bytes& key) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    Bytes block(PlainPeriod);
    for (std::uint64_t offset = 0;; offset += block.size()) {
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const auto read = static_cast<std::size_t>(file.gcount());
        if (read == 0) break;
        file.clear();
        XorAtOffset(std::span(block).first(read), key, offset);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(read));
    }
}

void WritePlainFile(const std::filesystem::path& path, const Bytes& plain) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t offset = 0; offset < FileLength; offset += PlainPeriod) {
        out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
}

void WriteBundle(const std::filesystem::path& path, const Bytes& plain) {
    Zeltra::AssetBundleWriter writer("big");
    for (std::size_t part = 0; part < BundleParts; ++part) {
        Bytes bytes;
        bytes.reserve(FileLength / BundleParts);
        while (bytes.size() < FileLength / BundleParts) bytes.insert(bytes.end(), plain.begin(), plain.end());
        writer.Add("Assets/Big/Part" + std::to_string(part) + ".bytes", std::move(bytes));
    }
    writer.Add("Assets/Small.bytes", Bytes(plain.begin(), plain.begin() + 100));
    writer.WriteTo(path);
}

// Runs `step` in a child process; returns true when it succeeded.
bool InChild(const std::function<bool()>& step) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        bool ok = false;
        try {
            ok = step();
        } catch (const std::exception& error) {
            std::printf("failed: %s\n", error.what());
        }
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `load` in a child process and reports the peak resident memory it added.
bool Measure(const char* what, const std::function<bool()>& load) {
    return InChild([&] {
        const long before = PeakRssKiB();
        const bool correct = load();
        const long added = PeakRssKiB() - before;
        std::printf("%s: peak RSS added %ld KiB (limit %ld KiB), %s\n", what, added, LimitKiB,
                    correct ? "bytes correct" : "BYTES WRONG");
        return correct && added <= LimitKiB;
    });
}

}  // namespace

int main() {
    std::mt19937 generator(1);
    Bytes plain(PlainPeriod);
    for (auto& b : plain) b = static_cast<std::uint8_t>(generator());
    auto key = std::make_shared<Bytes>(37);
    for (auto& b : *key) b = static_cast<std::uint8_t>(generator());

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvane-xor-rss-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "plain.xor";
    const auto bundle = dir / "bundle.xor";
    bool ok = InChild([&] {
        WritePlainFile(file, plain);
        EncryptInPlace(file, *key);
        WriteBundle(bundle, plain);  // holds the entries in memory, hence in a child
        EncryptInPlace(bundle, *key);
        return true;
    });

    ok = ok && Measure("256 MiB file read through XorStream in 2048-byte reads", [&] {
             const auto stream = OpenXor(key, file);
             Bytes buffer(ReadLength);
             std::size_t total = 0;
             bool same = true;
             while (const std::size_t read = stream->Read(buffer)) {
                 same = same && std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read),
                                           plain.begin() + static_cast<std::ptrdiff_t>(total % PlainPeriod));
                 total += read;
             }
             return same && total == FileLength;
         });

    ok = ok && Measure("256 MiB bundle loaded from XorStream (checksum and archive read in 2048-byte reads)", [&] {
             const std::uint32_t crc = Zeltra::AssetBundleChecksum::Of(*OpenXor(key, bundle), 64 * 1024);
             const auto loaded = Zeltra::AssetBundle::LoadFromStream(OpenXor(key, bundle), crc, ReadLength);
             const auto small = loaded->LoadBytes("Assets/Small.bytes");
             const bool same = small && std::equal(small->begin(), small->end(), plain.begin());
             return same && loaded->GetAllAssetNames().size() == BundleParts + 1;
         });

    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
