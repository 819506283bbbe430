// BM_Link/Kelvane/<profile>/<case> against BM_Link/Curl/<profile>/<case>, over the simulated link of
// tests/link-profile: ours is the package manager's downloader (its remote file source, the launcher's transport
// settings, the test CA as caBundle) into an empty cache, in the client's namespace; the peer is the curl command
// line there, into an empty directory. nginx serves HTTPS from the server's namespace.
//
//   Small2000       2,000 bundles of 16 KiB over HTTP/2; curl --parallel --parallel-max 100 --http2
//   Large4          4 bundles of 32 MiB over HTTP/2; curl the same
//   Warm            nothing to download: the version request, the manifest and the check of a full cache
//                   (the manifest is cached and read ahead while the version request is out, as the launcher does:
//                   a warm start asks only for the version); curl fetches the version file
//   Http1Small2000  the 2,000 bundles from an nginx with HTTP/2 off; curl --parallel-max 10 --http1.1 (ours keeps
//                   its 10 connections)
//
// Profiles: KELVANE_LINK_PROFILES (default "4g,weak-3g"); on weak-3g only Small2000 runs (the others would take
// many minutes and have no goal there). Before a profile's rows, the round trip it gives idle and under load (a
// bulk download running) is measured and printed; each row reports it as rtt_ms, and Warm as round_trips.
// connections: what the server saw per run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Packages/HttpRemoteFileSource.h"
#include "Platform/Packages/ResourcePackageManager.h"
#include "Tools/Publish/PackageBuilder.h"
#include "tests/Support/FolderServices.h"
#include "tests/Support/LinkProfile.h"
#include "tests/Support/NginxServer.h"
#include "tests/Support/RunProgram.h"
#include "tests/Support/TempDirectory.h"

namespace {

using Kelvane::Testing::LinkProfile;
using Kelvane::Testing::NetworkNamespaceScope;
using Kelvane::Testing::NginxOptions;
using Kelvane::Testing::NginxServer;
using Kelvane::Testing::TempDirectory;
using Kelvane::Testing::TestCertificates;

constexpr const char* kCurl = "/usr/bin/curl";

struct Workload {
    const char* name;
    std::size_t count;
    std::size_t size;
};

constexpr Workload kSmall{"Small", 2000, std::size_t{16} << 10};
constexpr Workload kLarge{"Large", 4, std::size_t{32} << 20};

// The packages, built once for the whole run: each file in a folder of its own, so each is a bundle.
class Packages {
public:
    Packages() {
        Build(kSmall);
        Build(kLarge);
    }
    const std::filesystem::path& Root() const { return _root.path(); }
    static std::string Folder(const Workload& workload) { return std::string("Package") + workload.name; }
    // The package's folder under the served root.
    std::filesystem::path PackageDirectory(const Workload& workload) const {
        return _root.path() / Folder(workload) / "Android" / "main";
    }

private:
    void Build(const Workload& workload) {
        TempDirectory source("kelvane-bench-source");
        std::string bytes(workload.size, '\0');
        std::uint64_t state = workload.size;
        for (std::size_t i = 0; i < workload.count; ++i) {
            for (auto& byte : bytes) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<char>(state >> 56);
            }
            source.Write("Assets/Data/" + std::to_string(i) + "/File.bytes", bytes);
        }
        Kelvane::Packages::PackageBuildOptions options;
        options.source = source.path();
        options.outRoot = _root.path() / Folder(workload);
        options.version = "1";
        Kelvane::Packages::PackageBuilder::Build(options);
    }

    TempDirectory _root{"kelvane-bench-link"};
};

const Packages& ThePackages() {
    static const Packages packages;
    return packages;
}

// One profile's link and its two nginx servers (HTTP/2 and HTTP/1.1 only), with the round trip measured.
struct Site {
    explicit Site(const std::string& profile)
        : link(profile),
          certificates({link.ServerAddress()}),
          http2(ThePackages().Root(), Options(true)),
          http1(ThePackages().Root(), Options(false)) {}

    NginxOptions Options(bool withHttp2) const {
        return NginxOptions{.address = link.ServerAddress(),
                            .launchPrefix = link.OnServer({}),
                            .certificate = certificates.Certificate(),
                            .key = certificates.Key(),
                            .http2 = withHttp2};
    }

    LinkProfile link;
    TestCertificates certificates;
    NginxServer http2;
    NginxServer http1;
    double idleRttMs = 0;
    double loadedRttMs = 0;
};

std::map<std::string, std::unique_ptr<Site>>& Sites() {
    static std::map<std::string, std::unique_ptr<Site>> sites;
    return sites;
}

int Spawn(std::vector<std::string> arguments) { return Kelvane::Testing::SpawnAndWait(std::move(arguments)); }

// The round trip idle, then with a bulk download running beside it.
void MeasureRoundTrip(Site& site) {
    const auto probe = site.http2.Url("");
    site.idleRttMs = site.link.ConnectMilliseconds(probe, 5);
    std::thread bulk([&] {
        std::string large;
        for (const auto& entry : std::filesystem::directory_iterator(ThePackages().PackageDirectory(kLarge))) {
            if (entry.path().extension() == ".bundle") large = entry.path().filename().string();
        }
        Spawn(site.link.OnClient({kCurl, "--silent", "--output", "/dev/null", "--max-time", "8", "--cacert",
                                  site.certificates.Ca().string(),
                                  site.http2.Url(Packages::Folder(kLarge) + "/Android/main/" + large)}));
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    site.loadedRttMs = site.link.ConnectMilliseconds(probe, 5);
    bulk.join();
    // nginx logs the cut bulk request once it sees the connection gone: before the rows count connections.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fprintf(stderr, "profile %s: round trip %.1f ms idle, %.1f ms under load\n", site.link.Profile().c_str(),
                 site.idleRttMs, site.loadedRttMs);
}

template <class Operation>
bool RunManager(Kelvane::Packages::ResourcePackageManager& manager, const std::shared_ptr<Operation>& operation) {
    while (!operation->IsDone()) {
        manager.Update();
        if (!operation->IsDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return operation->Status() == Kelvane::Packages::OperationStatus::Succeeded;
}

// The package manager of one launch, in the client's namespace (its transport thread starts there).
struct Launch {
    Launch(const Site& site, const std::filesystem::path& cache) : onClient(site.link.ClientNamespace()) {
        Kelvane::Net::HttpSettings http;
        http.caBundle = site.certificates.Ca().string();
        Kelvane::Packages::PackageManagerSettings settings;
        settings.cacheRoot = cache;
        settings.builtinRoot = cache / "none";
        settings.remoteSource = std::make_shared<Kelvane::Packages::HttpRemoteFileSource>(http);
        settings.updateWithEngine = false;
        manager = std::make_unique<Kelvane::Packages::ResourcePackageManager>(settings);
        manager->Initialize();
    }

    // Opens the package at `root` and makes its manifest active; with `askVersion` the version request first.
    std::shared_ptr<Kelvane::Packages::Package> Open(const std::string& root, bool askVersion) {
        using namespace Kelvane::Packages;
        auto package = manager->CreatePackage("main");
        const auto parameters = FileSystemParameters::CreateDefaultCacheFileSystemParameters(
            std::make_shared<Kelvane::Testing::FolderServices>(root), nullptr);
        if (!RunManager(*manager, package->InitializeAsync(OnlinePlayModeParameters{parameters, std::nullopt}))) {
            return nullptr;
        }
        std::string version = "1";
        if (askVersion) {
            // As the launcher does: the manifest of the version this device ran last is read while the server is
            // asked for the current one.
            package->ReadManifestAhead(version);
            const auto request = package->RequestPackageVersionAsync(false, 60);
            if (!RunManager(*manager, request)) return nullptr;
            version = request->PackageVersion();
        }
        if (!RunManager(*manager, package->UpdatePackageManifestAsync(version, 60))) return nullptr;
        return package;
    }

    NetworkNamespaceScope onClient;
    std::unique_ptr<Kelvane::Packages::ResourcePackageManager> manager;
};

void EmptyDirectory(const std::filesystem::path& directory) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
}

struct Row {
    std::string profile;
    const Workload* workload;  // nullptr: Warm
    bool http2;
};

const NginxServer& ServerOf(const Site& site, const Row& row) { return row.http2 ? site.http2 : site.http1; }

std::string PackageUrl(const Site& site, const Row& row) {
    return ServerOf(site, row).Url(Packages::Folder(row.workload ? *row.workload : kSmall) + "/Android/main");
}

// The connections the server saw per run of the row (nginx numbers them; a new one has a new number).
double ConnectionsPerRun(const NginxServer& server, std::size_t before, const benchmark::State& state) {
    if (state.iterations() == 0) return 0;
    return static_cast<double>(server.ConnectionCount() - before) / static_cast<double>(state.iterations());
}

void BM_Kelvane(benchmark::State& state, const Row& row) {
    const auto& site = *Sites().at(row.profile);
    TempDirectory cache("kelvane-bench-cache");
    const auto root = PackageUrl(site, row);
    std::size_t bytes = 0;
    std::chrono::steady_clock::duration warm{};
    if (!row.workload) {  // Warm: a full cache, from one launch before the timing
        Launch first(site, cache.path());
        const auto package = first.Open(root, true);
        const auto downloader = package ? package->CreateDownloader(64, 3) : nullptr;
        if (!downloader) return state.SkipWithError("the package did not open");
        downloader->BeginDownload();
        if (!RunManager(*first.manager, downloader)) return state.SkipWithError(downloader->Error().c_str());
    }
    const auto connectionsBefore = ServerOf(site, row).ConnectionCount();
    for (auto _ : state) {
        state.PauseTiming();
        if (row.workload) EmptyDirectory(cache.path());
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        Launch launch(site, cache.path());
        // Warm is the whole start: version, manifest, check. The downloads start after the manifest of an empty
        // cache (the same for both rows).
        if (row.workload) state.PauseTiming();
        const auto package = launch.Open(root, !row.workload);
        if (!package) {
            state.SkipWithError("the package did not open");
            break;
        }
        const auto downloader = package->CreateDownloader(64, 3);
        if (row.workload) state.ResumeTiming();
        if (!row.workload) warm += std::chrono::steady_clock::now() - started;
        bytes += static_cast<std::size_t>(downloader->TotalDownloadBytes());
        downloader->BeginDownload();
        if (!RunManager(*launch.manager, downloader)) {
            state.SkipWithError(downloader->Error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["rtt_ms"] = site.loadedRttMs;
    state.counters["connections"] = ConnectionsPerRun(ServerOf(site, row), connectionsBefore, state);
    if (!row.workload && state.iterations() > 0 && site.idleRttMs > 0) {
        const auto perStart = std::chrono::duration<double, std::milli>(warm).count() / state.iterations();
        state.counters["round_trips"] = perStart / site.idleRttMs;
    }
}

// A curl config with one url/output pair per file the row fetches.
std::filesystem::path CurlConfig(const Site& site, const Row& row, const std::filesystem::path& into) {
    const auto config = into.parent_path() / (into.filename().string() + ".curlrc");
    std::ofstream out(config);
    const auto root = PackageUrl(site, row);
    std::vector<std::string> names;
    if (!row.workload) {
        names = {"main.version"};  // a warm start asks only for the version: the manifest is cached
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(ThePackages().PackageDirectory(*row.workload))) {
            if (entry.path().extension() == ".bundle") names.push_back(entry.path().filename().string());
        }
    }
    for (const auto& name : names) {
        out << "url = \"" << root << "/" << name << "\"\noutput = \"" << (into / name).string() << "\"\n";
    }
    return config;
}

void BM_Curl(benchmark::State& state, const Row& row) {
    const auto& site = *Sites().at(row.profile);
    TempDirectory into("kelvane-bench-curl");
    const auto config = CurlConfig(site, row, into.path());
    std::vector<std::string> command{kCurl,    "--silent", "--no-progress-meter",          "--show-error",
                                     "--fail", "--cacert", site.certificates.Ca().string()};
    if (row.workload) {
        const bool http2 = row.http2;
        command.insert(command.end(),
                       {"--parallel", "--parallel-max", http2 ? "100" : "10", http2 ? "--http2" : "--http1.1"});
    }
    command.insert(command.end(), {"--config", config.string()});
    const auto connectionsBefore = ServerOf(site, row).ConnectionCount();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyDirectory(into.path());
        state.ResumeTiming();
        if (Spawn(site.link.OnClient(command)) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    std::filesystem::remove(config);
    state.counters["rtt_ms"] = site.loadedRttMs;
    state.counters["connections"] = ConnectionsPerRun(ServerOf(site, row), connectionsBefore, state);
}

std::vector<std::string> ProfilesToRun() {
    const char* wanted = std::getenv("KELVANE_LINK_PROFILES");
    std::stringstream list(wanted ? wanted : "4g,weak-3g");
    std::vector<std::string> profiles;
    for (std::string profile; std::getline(list, profile, ',');) profiles.push_back(profile);
    return profiles;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static std::vector<Row> rows;
    try {
        ThePackages();
        for (const auto& profile : ProfilesToRun()) {
            auto site = std::make_unique<Site>(profile);
            MeasureRoundTrip(*site);
            Sites().emplace(profile, std::move(site));
            rows.push_back({profile, &kSmall, true});
            if (profile == "weak-3g") continue;
            rows.push_back({profile, &kLarge, true});
            rows.push_back({profile, nullptr, true});
            rows.push_back({profile, &kSmall, false});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_link: %s\n", error.what());
        return 1;
    }
    rows.shrink_to_fit();
    for (const auto& row : rows) {
        const std::string name = !row.workload             ? "Warm"
                                 : !row.http2              ? "Http1Small2000"
                                 : row.workload == &kSmall ? "Small2000"
                                                           : "Large4";
        for (const auto& [who, run] : {std::pair{"Kelvane", &BM_Kelvane}, std::pair{"Curl", &BM_Curl}}) {
            benchmark::RegisterBenchmark(fmt::format("BM_Link/{}/{}/{}", who, row.profile, name).c_str(), run, row)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Sites().clear();
    return 0;
}
