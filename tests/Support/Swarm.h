#pragma once
// Many players starting at once: package-manager clients in one process, each with a cache directory of its own,
// each running the real update (version with the time ticks, manifest, download, then the version recorded) on a
// seeded schedule of starts, at most `concurrency` at a time. A client whose update fails tries again (main URL,
// then fallback, each time) until its retry budget is spent; one that cannot reach the server but has a recorded,
// complete version starts from it (weak-network mode). Main thread only: the clients' managers are driven by this
// loop, one process's clients share one HTTP transport.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kelvane::Testing {

struct SwarmClient {
    int id = 0;
    double startSeconds = 0;  // after the swarm's start
    // The package's remote roots (<server>/<platform folder>/<package>), main and fallback.
    std::string mainRoot;
    std::string fallbackRoot;
    std::filesystem::path cacheRoot;  // the client's own
};

// `count` starts drawn uniformly over `spreadSeconds` from `seed` (sorted by start), client i on roots[i % n] with
// roots[(i + 1) % n] as its fallback, each cache under `cacheParent`.
std::vector<SwarmClient> ScheduleSwarm(int count, double spreadSeconds, unsigned seed,
                                       const std::vector<std::string>& roots, const std::filesystem::path& cacheParent);

struct SwarmSettings {
    std::string packageName = "main";
    std::chrono::seconds freshnessStep{60};
    int concurrency = 16;
    // A client tries again after 0.5 s, doubling to at most 4 s, for this long after its start.
    std::chrono::seconds retryBudget{30};
    int requestTimeoutSeconds = 10;
    // Each client's cache is removed once it has been checked (long runs).
    bool removeCaches = false;
};

enum class SwarmOutcome { Updated, WeakNetwork, Failed };
const char* NameOf(SwarmOutcome outcome);

struct SwarmResult {
    int id = 0;
    double startedSeconds = 0;
    double endedSeconds = 0;
    SwarmOutcome outcome = SwarmOutcome::Failed;
    // The version the client recorded ("-" when none), and whether the cache holds its manifest and every bundle
    // it names (size and SHA-256 checked). A recorded version without its complete files is a mix.
    std::string version = "-";
    bool complete = false;
    int tries = 0;
    std::string error;  // the last failure, when the outcome is not Updated

    bool Mixed() const { return version != "-" && !complete; }
};

// Publishes a package version of `folders` bundles of `bytesPerFolder` bytes each into `root` (platform folder
// "Android"), unencrypted; the first `changedFolders` folders hold bytes of this version, the others the same bytes in
// every version (0: a first version, all of it shared by the versions that follow). The size of the version's files (manifest and bundles) is returned.
std::uint64_t PublishSwarmVersion(const std::filesystem::path& root, const std::string& version, int folders,
                                  std::size_t bytesPerFolder, int changedFolders);

// Makes `client` a returning player who runs `version` already: its cache holds that version's manifest and bundles
// (linked, else copied, from the server's package directory) and the version is recorded.
void SeedReturningPlayer(const SwarmClient& client, const std::filesystem::path& packageDirectory,
                         const std::string& version, const std::string& packageName = "main");

// Runs `clients` (sorted by start) against the clock started at `zero`; the results in the clients' order.
std::vector<SwarmResult> RunSwarm(const std::vector<SwarmClient>& clients, const SwarmSettings& settings,
                                  std::chrono::steady_clock::time_point zero);

// One result as one line of text, and back: results cross processes this way.
std::string ToLine(const SwarmResult& result);
std::optional<SwarmResult> FromLine(const std::string& line);

}  // namespace Kelvane::Testing
