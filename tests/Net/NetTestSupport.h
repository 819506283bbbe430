#pragma once
// Shared pieces of the transport tests: test content, and driving an HttpClient's frames until a request ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Net/HttpClient.h"
#include "Platform/Net/Sha256.h"

namespace Kelvane::Testing {

// Bytes that differ at every offset of interest, so a misplaced range shows.
inline std::string PatternBytes(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761U + 1;
    for (auto& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::string Sha256Of(std::string_view bytes) {
    return Net::Sha256::Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Settings that make stalls fail in a second instead of the product's default.
inline Net::HttpSettings TestSettings() {
    Net::HttpSettings settings;
    settings.connectTimeoutSeconds = 5;
    settings.stallSeconds = 1;
    return settings;
}

// Runs frames (Update) until `done` holds. The transfers are real I/O, so this waits in real time, bounded.
template <typename Done>
void RunFramesUntil(Net::HttpClient& client, Done done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the request did not finish in time";
        client.Update();
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Finished {
    Net::FetchResult result;
    std::vector<Net::FetchProgress> progress;
};

inline Finished DownloadNow(Net::HttpClient& client, Net::FileRequest request) {
    std::optional<Finished> finished;
    std::vector<Net::FetchProgress> progress;
    client.Download(
        std::move(request),
        [&](Net::FetchResult result) {
            finished = Finished{std::move(result), progress};
        },
        [&](const Net::FetchProgress& moved) { progress.push_back(moved); });
    RunFramesUntil(client, [&] { return finished.has_value(); });
    return finished.value_or(Finished{});
}

inline Net::FetchResult FetchNow(Net::HttpClient& client, Net::MemoryRequest request) {
    std::optional<Net::FetchResult> finished;
    client.Fetch(std::move(request), [&](Net::FetchResult result) { finished = std::move(result); });
    RunFramesUntil(client, [&] { return finished.has_value(); });
    return finished.value_or(Net::FetchResult{});
}

// The target, its part and its part record: what a download leaves in the cache directory.
inline bool Exists(const std::filesystem::path& path) { return std::filesystem::exists(path); }
inline std::filesystem::path PartOf(const std::filesystem::path& target) { return target.string() + ".part"; }
inline std::filesystem::path PartInfoOf(const std::filesystem::path& target) { return target.string() + ".part.info"; }

}  // namespace Kelvane::Testing
