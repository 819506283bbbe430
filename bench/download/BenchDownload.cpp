// BM_Download/Kelvane/{Small,Large} against BM_Download/Curl/{Small,Large}: 200 files of 256 KiB and 4 files of
// 64 MiB from nginx on loopback, 10 at a time. Ours is the package manager's downloader: the files are a
// package's bundles (one file per bundle, stored as they are), downloaded into an empty cache, each hashed as it
// arrives and renamed into place once verified, with the manager's update as the frame loop; the version and
// manifest are fetched before the timing starts. curl only writes the files into an empty directory.
// BM_Download/Transport/{Small,Large}: the same files through the HTTP client alone, each synced before its
// rename, with a frame loop calling Update().
// Counters: longest_frame_ms, the longest Update() of the frame loop; refetched_percent (ResumeAtHalf), the
// share of a 64 MiB file nginx sends again when a download cancelled at half is resumed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Net/HttpClient.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Tools/Publish/PackageBuilder.h"
#include "tests/Support/FolderServices.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::NginxServer;
using Kelvane::Testing::TempDirectory;

constexpr std::size_t kParallel = 10;
constexpr const char* kCurl = "/usr/bin/curl";

struct Workload {
    const char* name;
    std::size_t count;
    std::size_t size;
};

constexpr Workload kSmall{"Small", 200, std::size_t{256} << 10};
constexpr Workload kLarge{"Large", 4, std::size_t{64} << 20};

struct ServedFile {
    std::string url;
    std::string name;
    std::size_t size;
    std::string sha256;
};

// The served tree and nginx, made once for the whole run.
class Site {
public:
    Site() {
        Add(kSmall);
        Add(kLarge);
        AddPackage(kSmall);
        AddPackage(kLarge);
        _nginx = std::make_unique<NginxServer>(_root.path());
    }

    // The package folder's URL of the workload's package.
    std::string PackageRoot(const Workload& workload) const {
        return _nginx->Url(std::string("Package") + workload.name + "/Android/main");
    }

    std::vector<ServedFile> Files(const Workload& workload) const {
        std::vector<ServedFile> files;
        for (std::size_t i = 0; i < workload.count; ++i) {
            const auto name = std::to_string(i) + ".bin";
            files.push_back({_nginx->Url(std::string(workload.name) + "/" + name), name, workload.size,
                             _hashes.at(workload.name)[i]});
        }
        return files;
    }
    const NginxServer& Nginx() const { return *_nginx; }

private:
    void Add(const Workload& workload) {
        std::string bytes(workload.size, '\0');
        std::uint64_t state = workload.size;
        for (std::size_t i = 0; i < workload.count; ++i) {
            for (auto& byte : bytes) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<char>(state >> 56);
            }
            _root.Write(std::string(workload.name) + "/" + std::to_string(i) + ".bin", bytes);
            _hashes[workload.name].push_back(Kelvane::Net::Sha256::Hex(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
        }
    }

    // The workload's files, each in a folder of its own so each becomes a bundle; the source is dropped after.
    void AddPackage(const Workload& workload) {
        TempDirectory source("kelvane-bench-source");
        for (std::size_t i = 0; i < workload.count; ++i) {
            std::ifstream in(_root.path() / workload.name / (std::to_string(i) + ".bin"), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            source.Write("Assets/Data/" + std::to_string(i) + "/File.bytes", bytes.str());
        }
        Kelvane::Packages::PackageBuildOptions options;
        options.source = source.path();
        options.outRoot = _root.path() / (std::string("Package") + workload.name);
        options.version = "1";
        Kelvane::Packages::PackageBuilder::Build(options);
    }

    TempDirectory _root{"kelvane-bench-site"};
    std::map<std::string, std::vector<std::string>> _hashes;
    std::unique_ptr<NginxServer> _nginx;
};

Site& TheSite() {
    static Site site;
    return site;
}

void EmptyDirectory(const std::filesystem::path& directory) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
}

// Runs frames until every request has completed; returns the longest Update() and whether all succeeded.
struct FrameLoop {
    std::chrono::nanoseconds longestFrame{0};
    bool allSucceeded = true;
    std::string firstError;
};

FrameLoop DownloadWithTransport(const std::vector<ServedFile>& files, const std::filesystem::path& cache) {
    Kelvane::Net::HttpSettings settings;
    settings.maxConcurrentTransfers = kParallel;
    Kelvane::Net::HttpClient client(settings);
    FrameLoop loop;
    std::size_t done = 0;
    for (const auto& file : files) {
        client.Download(
            {.url = file.url, .target = cache / file.name, .expectedSize = file.size, .expectedSha256 = file.sha256},
            [&](Kelvane::Net::FetchResult result) {
                ++done;
                if (!result.succeeded && loop.allSucceeded) {
                    loop.allSucceeded = false;
                    loop.firstError = result.error;
                }
            });
    }
    while (done < files.size()) {
        const auto start = std::chrono::steady_clock::now();
        client.Update();
        loop.longestFrame = std::max(loop.longestFrame, std::chrono::steady_clock::now() - start);
        if (done < files.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return loop;
}

// Runs the manager's update as the frame loop until `operation` is done; the longest update goes to `longest`.
template <class Operation>
bool RunManager(Kelvane::Packages::ResourcePackageManager& manager, const std::shared_ptr<Operation>& operation,
                std::chrono::nanoseconds* longest = nullptr) {
    while (!operation->IsDone()) {
        const auto start = std::chrono::steady_clock::now();
        manager.Update();
        if (longest != nullptr) *longest = std::max(*longest, std::chrono::steady_clock::now() - start);
        if (!operation->IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return operation->Status() == Kelvane::Packages::OperationStatus::Succeeded;
}

void BM_Kelvane(benchmark::State& state, const Workload& workload) {
    using namespace Kelvane::Packages;
    TempDirectory cache("kelvane-bench-cache");
    const auto remote = std::make_shared<Kelvane::Testing::FolderServices>(TheSite().PackageRoot(workload));
    std::chrono::nanoseconds longest{0};
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDirectory(cache.path());
        PackageManagerSettings settings;
        settings.cacheRoot = cache.path();
        settings.builtinRoot = cache.path() / "none";
        settings.remoteSource = std::make_shared<HttpRemoteFileSource>();
        settings.updateWithEngine = false;
        ResourcePackageManager manager(settings);
        manager.Initialize();
        auto package = manager.CreatePackage("main");
        const auto parameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(remote, nullptr);
        if (!RunManager(manager, package->InitializeAsync(OnlinePlayModeParameters{parameters, std::nullopt})) ||
            !RunManager(manager, package->UpdatePackageManifestAsync("1", 60))) {
            state.SkipWithError("the package did not open");
            break;
        }
        auto downloader = package->CreateDownloader(static_cast<int>(kParallel), 0);
        state.ResumeTiming();
        downloader->BeginDownload();
        if (!RunManager(manager, downloader, &longest)) {
            state.SkipWithError(downloader->Error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workload.count * workload.size));
    state.counters["longest_frame_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

// curl --parallel --parallel-max 10 with one url/output pair per file in a config file.
bool DownloadWithCurl(const std::filesystem::path& config) {
    return Kelvane::Testing::SpawnAndWait({kCurl, "--parallel", "--parallel-max", std::to_string(kParallel), "--silent",
                                           "--no-progress-meter", "--show-error", "--fail", "--config",
                                           config.string()}) == 0;
}

void BM_Transport(benchmark::State& state, const Workload& workload) {
    const auto files = TheSite().Files(workload);
    TempDirectory cache("kelvane-bench-cache");
    std::chrono::nanoseconds longest{0};
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDirectory(cache.path());
        state.ResumeTiming();
        const auto loop = DownloadWithTransport(files, cache.path());
        if (!loop.allSucceeded) {
            state.SkipWithError(loop.firstError.c_str());
            break;
        }
        longest = std::max(longest, loop.longestFrame);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workload.count * workload.size));
    state.counters["longest_frame_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

void BM_Curl(benchmark::State& state, const Workload& workload) {
    const auto files = TheSite().Files(workload);
    TempDirectory cache("kelvane-bench-cache");
    const auto config = cache.path().parent_path() / (cache.path().filename().string() + ".curlrc");
    {
        std::ofstream out(config);
        for (const auto& file : files) {
            out << "url = \"" << file.url << "\"\noutput = \"" << (cache / file.name).string() << "\"\n";
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDirectory(cache.path());
        state.ResumeTiming();
        if (!DownloadWithCurl(config)) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::filesystem::remove(config);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workload.count * workload.size));
}

// One 64 MiB file (sent at a limited rate, so the cancel lands while it runs) cancelled once half of it has
// arrived, then downloaded again.
void BM_ResumeAtHalf(benchmark::State& state) {
    auto file = TheSite().Files(kLarge).front();
    file.url = TheSite().Nginx().SlowUrl(std::string(kLarge.name) + "/" + file.name);
    TempDirectory cache("kelvane-bench-cache");
    double refetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDirectory(cache.path());
        state.ResumeTiming();
        Kelvane::Net::HttpClient client;
        const Kelvane::Net::FileRequest request{
            .url = file.url, .target = cache / file.name, .expectedSize = file.size, .expectedSha256 = file.sha256};
        bool half = false;
        Kelvane::Net::RequestId first = 0;
        first = client.Download(request, {}, [&](const Kelvane::Net::FetchProgress& progress) {
            if (progress.bytesReceived * 2 >= file.size && !half) {
                half = true;
                client.Cancel(first);
            }
        });
        while (!half) {
            client.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::optional<Kelvane::Net::FetchResult> resumed;
        client.Download(request, [&](Kelvane::Net::FetchResult result) { resumed = std::move(result); });
        while (!resumed) {
            client.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!resumed->succeeded) {
            state.SkipWithError(resumed->error.c_str());
            break;
        }
        // "<method> <uri> <status> <body bytes> <range>": what nginx sent for the resumed request.
        std::istringstream last(TheSite().Nginx().AccessLog().back());
        std::string method, uri, status;
        std::uint64_t sent = 0;
        last >> method >> uri >> status >> sent;
        refetched = std::max(refetched, 100.0 * static_cast<double>(sent) / static_cast<double>(file.size));
    }
    state.counters["refetched_percent"] = refetched;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const auto* workload : {&kSmall, &kLarge}) {
        benchmark::RegisterBenchmark((std::string("BM_Download/Kelvane/") + workload->name).c_str(), BM_Kelvane,
                                     *workload)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Download/Curl/") + workload->name).c_str(), BM_Curl, *workload)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Download/Transport/") + workload->name).c_str(), BM_Transport,
                                     *workload)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("BM_Download/Kelvane/ResumeAtHalf", BM_ResumeAtHalf)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    TheSite();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
