#pragma once
// A download fixture against the in-process fault server: a version "1.0" with one big bundle, built with a
// fresh key, and the checks of the cache and of what the server was asked.

#include <optional>

#include "Platform/Net/PartialDownload.h"
#include "Platform/Net/Sha256.h"
#include "tests/Download/DownloadFixture.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/FaultServer.h"

namespace DownloadTest {

namespace fs = std::filesystem;
using Kelvane::Testing::ChildProcess;
using Kelvane::Testing::Fault;
using Kelvane::Testing::FaultServer;

// Past the bytes from which a part keeps its resume record, so a killed download resumes.
constexpr std::uint64_t StallAfter = Kelvane::Net::PartialDownload::RecordAfterBytes + 64 * 1024;

class FaultServerFixture : public DownloadFixture {
public:
    void SetUp() override {
        DownloadFixture::SetUp();
        config->RegenerateKey();
        scheme = MakeChaCha20Scheme(config);
        std::ofstream(temp / "keys.json") << config->ToJson().dump();
        auto files = GameFiles();
        files["Assets/HotUpdate/Data/Big.bytes"] = BigBytes();
        WriteSource(temp / "source", files);
        build = BuildVersion(temp / "source", temp / "server", "1.0", scheme);
        server = std::make_unique<FaultServer>(temp / "server");
        root = server->Url("Android/main");
        big = *std::max_element(build.manifest.bundles.begin(), build.manifest.bundles.end(),
                                [](const auto& a, const auto& b) { return a.size < b.size; });
    }

    std::string Root() const { return root; }
    std::uint64_t TotalBytes() const {
        std::uint64_t total = 0;
        for (const auto& bundle : build.manifest.bundles) total += static_cast<std::uint64_t>(bundle.size);
        return total;
    }
    fs::path BigPath() const { return CacheDirectory() / big.fileName; }
    fs::path BigPart() const { return fs::path(BigPath()) += ".part"; }

    // The same update in a child process; `fileSizeLimit` makes its disk full past that many bytes per file.
    std::unique_ptr<ChildProcess> UpdateInChild(std::optional<std::uint64_t> fileSizeLimit = std::nullopt) const {
        std::vector<std::string> arguments{Root(), (temp / "cache").string(), (temp / "keys.json").string()};
        if (fileSizeLimit) arguments.push_back(std::to_string(*fileSizeLimit));
        return std::make_unique<ChildProcess>(DOWNLOAD_CHILD, arguments);
    }

    // Every bundle under its hash name is that bundle; returns how many there are.
    int VerifiedBundlesInCache() const {
        int count = 0;
        for (const auto& bundle : build.manifest.bundles) {
            const auto path = CacheDirectory() / bundle.fileName;
            if (!fs::exists(path)) continue;
            EXPECT_EQ(Kelvane::Net::Sha256::Hex(ReadFile(path)), bundle.sha256)
                << bundle.fileName << " is cached corrupt";
            ++count;
        }
        return count;
    }

    std::vector<Kelvane::Testing::RecordedRequest> RequestsFor(const std::string& fileName) const {
        std::vector<Kelvane::Testing::RecordedRequest> found;
        for (const auto& request : server->Requests())
            if (request.path.find(fileName) != std::string::npos) found.push_back(request);
        return found;
    }

    // Waits until the big bundle's part holds at least `bytes`.
    bool PartReaches(std::uint64_t bytes) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code error;
        while (std::chrono::steady_clock::now() < limit) {
            if (fs::file_size(BigPart(), error) >= bytes && !error) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    PackageBuildResult build;
    ManifestBundle big;
    std::unique_ptr<FaultServer> server;
};

}  // namespace DownloadTest
