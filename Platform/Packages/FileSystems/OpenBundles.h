#pragma once
// Bundles opened through a file system's decryption service, kept open for the next read of the same file. A
// bundle file never changes under its hash name, so a kept bundle spares the next read the file open, the
// archive's directory scan and its structure checks (done when it was opened); a kept chunked bundle spares the
// read of its index. Only bundles read through a stream or by chunks are kept: a bundle decrypted into memory holds its whole plain file. At most `Capacity` are kept, the
// least recently used is closed first. A kept bundle is taken by one reader at a time; a reader that finds none
// opens its own. Thread-safe.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/Packages/BundleLoadResult.h"
#include "Platform/Packages/Chunks/ChunkedBundle.h"

namespace Kelvane::Packages {

// An opened bundle, unloaded and its stream closed when destroyed.
class OpenBundle {
public:
    explicit OpenBundle(BundleLoadResult result) : _result(std::move(result)) {}
    explicit OpenBundle(std::unique_ptr<ChunkedBundle> chunked) : _chunked(std::move(chunked)) {}
    ~OpenBundle();
    OpenBundle(const OpenBundle&) = delete;
    OpenBundle& operator=(const OpenBundle&) = delete;

    // A bundle stored whole.
    Zeltra::AssetBundle& Bundle() const { return *_result.bundle; }
    // A chunked bundle.
    const ChunkedBundle& Chunked() const { return *_chunked; }
    // Read through a stream or by chunks (and not held whole in memory).
    bool IsStreamed() const noexcept { return _result.managedStream != nullptr || _chunked != nullptr; }

private:
    BundleLoadResult _result;
    std::unique_ptr<ChunkedBundle> _chunked;
};

class OpenBundles {
public:
    static constexpr std::size_t Capacity = 8;

    // A kept bundle of that file, now the caller's; nullptr when none is kept.
    std::unique_ptr<OpenBundle> Take(const std::string& fileName);
    // Keeps the bundle for the next reader of the file, unless it is not streamed.
    void Keep(const std::string& fileName, std::unique_ptr<OpenBundle> bundle);
    // Closes the kept bundles of that file (it is being removed).
    void Drop(const std::string& fileName);

private:
    std::mutex _mutex;
    std::list<std::pair<std::string, std::unique_ptr<OpenBundle>>> _kept;  // most recently kept first
};

}  // namespace Kelvane::Packages
