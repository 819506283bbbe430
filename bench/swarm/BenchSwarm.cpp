// bench_swarm: a release day on loopback. An nginx origin serves version 1.0 of a package through two nginx caching
// edges (the site templates of docs/nginx); clients start on a seeded schedule spread over the run, alternately on
// each edge with the other as their fallback, each a real package-manager update into a cache of its own, in a few
// processes. Halfway, version 2.0 is published to the origin. A second row does the same with the origin stopped for
// a while mid-run. Prints each client's outcome, the traffic, and the goals; --summary writes the first row as JSON.

#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "tests/Support/CdnTier.h"
#include "tests/Support/Swarm.h"
#include "tests/Support/TempDirectory.h"

namespace {

using namespace Kelvane::Testing;
using Clock = std::chrono::steady_clock;

struct Options {
    int clients = 1000;
    double spreadSeconds = 30;
    double publishAtSeconds = 15;
    int stepSeconds = 5;
    int versionMaxAgeSeconds = 5;
    int processes = 6;
    int concurrency = 64;
    unsigned seed = 27;
    int folders = 16;
    std::size_t folderBytes = 64 * 1024;
    int changedFolders = 4;
    double outageAtSeconds = 18;
    double outageSeconds = 10;
    int returningEvery = 4;  // in the outage row, every n-th client already runs 1.0
    bool printClients = true;
    std::string summary;
    std::vector<std::string> rows{"publish", "outage"};
};

struct Row {
    std::string name;
    std::vector<SwarmResult> results;
    Traffic origin;
    Traffic edges;
    double publishedSeconds = 0;
    std::uint64_t versionBytes = 0;  // one copy of each version's files
    std::size_t edgeCount = 0;

    std::size_t Count(SwarmOutcome outcome) const {
        return static_cast<std::size_t>(
            std::count_if(results.begin(), results.end(), [&](const SwarmResult& r) { return r.outcome == outcome; }));
    }
    std::size_t Mixed() const {
        return static_cast<std::size_t>(
            std::count_if(results.begin(), results.end(), [](const SwarmResult& r) { return r.Mixed(); }));
    }
    // Of the clients that reached the server and started `after` seconds after the publish or later, the share on
    // 2.0 (1 when none did). Those in weak-network mode run their recorded version.
    double V2ShareAfter(double after, std::size_t* counted = nullptr) const {
        std::size_t started = 0;
        std::size_t onTwo = 0;
        for (const auto& result : results) {
            if (result.startedSeconds < publishedSeconds + after || result.outcome == SwarmOutcome::WeakNetwork)
                continue;
            ++started;
            if (result.version == "2.0" && result.complete) ++onTwo;
        }
        if (counted) *counted = started;
        return started == 0 ? 1.0 : static_cast<double>(onTwo) / static_cast<double>(started);
    }
    double OriginRequestShare() const {
        return static_cast<double>(origin.requests) / static_cast<double>(std::max<std::uint64_t>(1, edges.requests));
    }
    double OriginByteRatio() const {
        return static_cast<double>(origin.bytes) / static_cast<double>(edgeCount * versionBytes);
    }
};

// Client i goes to process i % processes; each process writes its results to a file and leaves without running any
// destructor of the parent's objects (the nginx servers are the parent's).
std::vector<pid_t> StartShards(const std::vector<SwarmClient>& clients, const Options& options,
                               const SwarmSettings& settings, Clock::time_point zero,
                               const std::filesystem::path& directory) {
    std::vector<pid_t> children;
    for (int shard = 0; shard < options.processes; ++shard) {
        std::vector<SwarmClient> mine;
        for (std::size_t i = static_cast<std::size_t>(shard); i < clients.size();
             i += static_cast<std::size_t>(options.processes))
            mine.push_back(clients[i]);
        const pid_t child = ::fork();
        if (child == 0) {
            const auto results = RunSwarm(mine, settings, zero);
            std::ofstream out(directory / fmt::format("shard-{}.txt", shard));
            for (const auto& result : results) out << ToLine(result) << '\n';
            out.close();
            ::_exit(out ? 0 : 1);
        }
        children.push_back(child);
    }
    return children;
}

std::vector<SwarmResult> CollectShards(const std::vector<pid_t>& children, const std::filesystem::path& directory) {
    std::vector<SwarmResult> results;
    for (std::size_t shard = 0; shard < children.size(); ++shard) {
        int status = 0;
        ::waitpid(children[shard], &status, 0);
        std::ifstream in(directory / fmt::format("shard-{}.txt", shard));
        for (std::string line; std::getline(in, line);)
            if (auto result = FromLine(line)) results.push_back(std::move(*result));
    }
    std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return results;
}

Row RunRow(const std::string& name, const Options& options) {
    TempDirectory temp("kelvane-swarm");
    Row row;
    row.name = name;
    const auto origin = temp / "origin";
    std::filesystem::create_directories(origin / "Android" / "main");
    CdnTier cdn(origin, 2, std::chrono::seconds(options.versionMaxAgeSeconds));
    row.edgeCount = cdn.EdgeCount();
    std::vector<std::string> roots;
    for (std::size_t edge = 0; edge < cdn.EdgeCount(); ++edge) roots.push_back(cdn.EdgeRoot(edge) + "Android/main");
    const auto clients = ScheduleSwarm(options.clients, options.spreadSeconds, options.seed, roots, temp / "clients");
    SwarmSettings settings;
    settings.freshnessStep = std::chrono::seconds(options.stepSeconds);
    settings.concurrency = options.concurrency;
    settings.retryBudget = std::chrono::seconds(static_cast<int>(options.outageSeconds) + 20);
    settings.removeCaches = true;

    // The processes are made before anything here starts a thread.
    const auto zero = Clock::now() + std::chrono::seconds(3);
    const auto children = StartShards(clients, options, settings, zero, temp.path());
    row.versionBytes = PublishSwarmVersion(origin, "1.0", options.folders, options.folderBytes, 0);
    const bool outage = name == "outage";
    if (outage && options.returningEvery > 0) {
        for (std::size_t i = 0; i < clients.size(); i += static_cast<std::size_t>(options.returningEvery))
            SeedReturningPlayer(clients[i], origin / "Android" / "main", "1.0");
    }
    if (Clock::now() > zero) throw std::runtime_error("setting up took longer than the clients' head start");
    const auto at = [&](double seconds) {
        std::this_thread::sleep_until(zero + std::chrono::duration<double>(seconds));
    };
    if (outage && options.outageAtSeconds < options.publishAtSeconds)
        throw std::runtime_error("the outage is meant to start after the publish");
    at(options.publishAtSeconds);
    row.versionBytes +=
        PublishSwarmVersion(origin, "2.0", options.folders, options.folderBytes, options.changedFolders);
    row.publishedSeconds = std::chrono::duration<double>(Clock::now() - zero).count();
    if (outage) {
        at(options.outageAtSeconds);
        cdn.Origin().Halt();
        at(options.outageAtSeconds + options.outageSeconds);
        cdn.Origin().Resume();
    }
    row.results = CollectShards(children, temp.path());
    row.origin = cdn.OriginTraffic();
    row.edges = cdn.EdgeTraffic();
    return row;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void Print(const Row& row, const Options& options) {
    fmt::print("\n== row '{}': {} clients over {:.0f} s, 2 edges, {} processes of {} at once; 2.0 published at "
               "{:.2f} s{}\n",
               row.name, options.clients, options.spreadSeconds, options.processes, options.concurrency,
               row.publishedSeconds,
               row.name == "outage"
                   ? fmt::format(", origin stopped from {:.0f} s to {:.0f} s; every {}th client already runs 1.0",
                                 options.outageAtSeconds, options.outageAtSeconds + options.outageSeconds,
                                 options.returningEvery)
                   : "");
    if (options.printClients) {
        fmt::print("client start end outcome version cache tries [last error]\n");
        for (const auto& result : row.results) fmt::print("{}\n", ToLine(result));
    }
    std::map<std::string, int> versions;
    for (const auto& result : row.results) ++versions[result.version];
    const auto clients = static_cast<double>(row.results.size());
    fmt::print("outcomes: {} updated, {} weak-network, {} failed, {} mixed; on 1.0: {}, on 2.0: {}\n",
               row.Count(SwarmOutcome::Updated), row.Count(SwarmOutcome::WeakNetwork), row.Count(SwarmOutcome::Failed),
               row.Mixed(), versions["1.0"], versions["2.0"]);
    fmt::print("edges: {} requests ({} of the version file, {} refused), {} bytes; per client {:.2f} requests "
               "({:.2f} version requests), {:.0f} bytes\n",
               row.edges.requests, row.edges.versionRequests, row.edges.failures, row.edges.bytes,
               static_cast<double>(row.edges.requests) / clients,
               static_cast<double>(row.edges.versionRequests) / clients,
               static_cast<double>(row.edges.bytes) / clients);
    fmt::print("origin: {} requests ({} of the version file), {} bytes; one copy of each version: {} bytes\n",
               row.origin.requests, row.origin.versionRequests, row.origin.bytes, row.versionBytes);
    const double share = row.OriginRequestShare();
    const double byteRatio = row.OriginByteRatio();
    const double copies = static_cast<double>(row.edgeCount * row.versionBytes);
    const double byteShare = static_cast<double>(row.origin.bytes) / static_cast<double>(row.edges.bytes);
    std::size_t afterStep = 0;
    std::size_t afterLifetime = 0;
    const double v2AfterStep = row.V2ShareAfter(options.stepSeconds, &afterStep);
    const double v2AfterLifetime = row.V2ShareAfter(options.stepSeconds + options.versionMaxAgeSeconds, &afterLifetime);
    fmt::print("goal  origin requests / all requests = {:.3f} % (<= 2 %): {}\n", share * 100, Verdict(share <= 0.02));
    fmt::print("goal  origin bytes / all bytes = {:.4f} <= 1.1 x (one copy of each version per edge) / all bytes = "
               "{:.4f}: {} (origin bytes / one copy per edge = {:.3f})\n",
               byteShare, 1.1 * copies / static_cast<double>(row.edges.bytes), Verdict(byteRatio <= 1.1), byteRatio);
    fmt::print("goal  on 2.0, of the {} clients reaching the server one freshness step after the publish: {:.1f} %; "
               "of the {} a step + the edge lifetime after it: {:.1f} % (100 %): {}\n",
               afterStep, v2AfterStep * 100, afterLifetime, v2AfterLifetime * 100,
               Verdict(v2AfterStep == 1.0 && v2AfterLifetime == 1.0));
    fmt::print("goal  no failure and no mix: {}\n", Verdict(row.Count(SwarmOutcome::Failed) == 0 && row.Mixed() == 0));
}

void WriteSummary(const Row& row, const Options& options) {
    std::ofstream out(options.summary);
    out << fmt::format(
        "{{\"clients\": {}, \"failed\": {}, \"mixed\": {}, \"origin_request_share\": {:.6f}, \"origin_byte_ratio\": "
        "{:.6f}, \"v2_share_after_step\": {:.6f}, \"weak_network\": {}, \"freshness_step_seconds\": {}, "
        "\"version_max_age_seconds\": {}, \"edge_requests_per_client\": {:.4f}, \"edge_bytes_per_client\": {:.1f}, "
        "\"origin_version_requests\": {}, \"version_bytes\": {}}}\n",
        row.results.size(), row.Count(SwarmOutcome::Failed), row.Mixed(), row.OriginRequestShare(),
        row.OriginByteRatio(), row.V2ShareAfter(options.stepSeconds), row.Count(SwarmOutcome::WeakNetwork),
        options.stepSeconds, options.versionMaxAgeSeconds,
        static_cast<double>(row.edges.requests) / static_cast<double>(row.results.size()),
        static_cast<double>(row.edges.bytes) / static_cast<double>(row.results.size()), row.origin.versionRequests,
        row.versionBytes);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"bench_swarm: package-manager clients through nginx caching edges, a publish halfway"};
    Options options;
    app.add_option("--clients", options.clients)->capture_default_str();
    app.add_option("--spread", options.spreadSeconds, "Seconds over which the clients start")->capture_default_str();
    app.add_option("--publish-at", options.publishAtSeconds, "When version 2.0 is published")->capture_default_str();
    app.add_option("--step", options.stepSeconds, "The clients' version freshness step (the launcher's default: 60)")
        ->capture_default_str()
        ->check(CLI::Range(0, 3600));
    app.add_option("--version-max-age", options.versionMaxAgeSeconds, "The origin's max-age for the version file")
        ->capture_default_str();
    app.add_option("--processes", options.processes)->capture_default_str()->check(CLI::Range(1, 64));
    app.add_option("--concurrency", options.concurrency, "Clients running at once in each process")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    app.add_option("--seed", options.seed)->capture_default_str();
    app.add_option("--folders", options.folders, "Bundles of the package")->capture_default_str();
    app.add_option("--folder-bytes", options.folderBytes, "Bytes of each bundle's file")->capture_default_str();
    app.add_option("--changed", options.changedFolders, "Bundles that 2.0 changes")->capture_default_str();
    app.add_option("--outage-at", options.outageAtSeconds)->capture_default_str();
    app.add_option("--outage", options.outageSeconds, "Seconds the origin is down in the outage row")
        ->capture_default_str();
    app.add_option("--returning-every", options.returningEvery,
                   "In the outage row, every n-th client already runs 1.0 (0: none)")
        ->capture_default_str();
    app.add_option("--rows", options.rows, "publish, outage")->capture_default_str();
    app.add_flag("!--no-clients", options.printClients, "Do not print each client's outcome");
    app.add_option("--summary", options.summary, "Write the publish row as one JSON object here");
    CLI11_PARSE(app, argc, argv);
    if (!NginxServer::Available()) {
        fmt::print(stderr, "bench_swarm: nginx is not installed (/usr/sbin/nginx)\n");
        return 1;
    }
    fmt::print("freshness step {} s and version file max-age {} s (the launcher's defaults are 60 s; shortened so "
               "that steps pass within a {:.0f} s run)\n",
               options.stepSeconds, options.versionMaxAgeSeconds, options.spreadSeconds);
    bool allMet = true;
    for (const auto& name : options.rows) {
        const auto row = RunRow(name, options);
        Print(row, options);
        if (name == "publish" && !options.summary.empty()) WriteSummary(row, options);
        allMet = allMet && row.Count(SwarmOutcome::Failed) == 0 && row.Mixed() == 0;
    }
    return allMet ? 0 : 1;
}
