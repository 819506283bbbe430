#include "Platform/Packages/Delta/DeltaRebuild.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Net/PartialDownload.h"
#include "Platform/Net/Sha256.h"
#include "Platform/Packages/Chunks/ChunkedBundle.h"

namespace Kelvane::Packages::Delta {

namespace fs = std::filesystem;

namespace {

// "<target>.part", written from its start and hashed as it goes.
class PartWriter {
public:
    explicit PartWriter(fs::path path) : _path(std::move(path)) {
        _fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (_fd < 0) Raise("open");
    }
    ~PartWriter() {
        if (_fd >= 0) ::close(_fd);
    }
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    void Write(std::vector<std::uint8_t>& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const auto wrote = ::write(_fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0) Raise("write");
            done += static_cast<std::size_t>(wrote);
        }
        _hash.Update(bytes);
        _size += bytes.size();
        bytes.clear();
    }
    std::uint64_t Size() const noexcept { return _size; }
    std::string FinishHex() { return _hash.FinishHex(); }
    void Close() {
        if (::close(_fd) != 0) {
            _fd = -1;
            Raise("close");
        }
        _fd = -1;
    }

private:
    [[noreturn]] void Raise(const char* what) const {
        throw IOException(fmt::format("Could not {} '{}': {}", what, _path.string(), std::strerror(errno)));
    }

    fs::path _path;
    int _fd = -1;
    Net::Sha256 _hash;
    std::uint64_t _size = 0;
};

// The bundles on the device that chunks are taken from, each opened once.
class HeldFiles {
public:
    explicit HeldFiles(const IRangeCipher& cipher) : _cipher(cipher) {}
    std::vector<std::uint8_t> Read(const HeldChunk& held) {
        auto& file = _open[held.bundlePath];
        if (!file) file = std::make_unique<StoredFile>(held.bundlePath, _cipher, held.nonce);
        return file->Read(held.stored);
    }

private:
    const IRangeCipher& _cipher;
    std::map<fs::path, std::unique_ptr<StoredFile>> _open;
};

// The chunk's stored plain bytes out of the fetched range that holds it.
std::vector<std::uint8_t> FromFetched(const DeltaPlan& plan, const std::vector<std::vector<std::uint8_t>>& fetched,
                                      StoredSpan wanted, const IRangeCipher& cipher) {
    const auto range = std::find_if(plan.ranges.begin(), plan.ranges.end(), [&](const StoredSpan& candidate) {
        return candidate.offset <= wanted.offset && wanted.End() <= candidate.End();
    });
    if (range == plan.ranges.end())
        throw IOException(fmt::format("no range fetched holds bytes {} to {}", wanted.offset, wanted.End()));
    const auto& bytes = fetched[static_cast<std::size_t>(range - plan.ranges.begin())];
    const auto needed = cipher.Needed(wanted);
    const auto at = needed.offset - range->offset;
    const auto length =
        std::min<std::uint64_t>(needed.length, bytes.size() - std::min<std::uint64_t>(at, bytes.size()));
    return cipher.Decrypt(std::span(bytes).subspan(at, length), {needed.offset, length}, wanted, plan.bundle.nonce);
}

void WriteAll(const DeltaPlan& plan, const std::vector<std::vector<std::uint8_t>>& fetched, PartWriter& part,
              const IRangeCipher& cipher) {
    const auto encryptor = cipher.Encryptor(plan.bundle.nonce);
    std::vector<std::uint8_t> out;
    const auto header = ChunkIndexCodec::Header(static_cast<std::uint32_t>(plan.indexBytes.size()));
    encryptor->Update(header, out);
    encryptor->Update(plan.indexBytes, out);
    HeldFiles heldFiles(cipher);
    for (std::size_t i = 0; i < plan.index.chunks.size(); ++i) {
        const auto& chunk = plan.index.chunks[i];
        const StoredSpan wanted{plan.index.chunkAreaOffset + chunk.storedOffset, chunk.storedSize};
        const auto& held = plan.held[i];
        const auto stored = held ? heldFiles.Read(*held) : FromFetched(plan, fetched, wanted, cipher);
        if (ChunkIndexCodec::HashOf(DecompressChunk(stored, chunk)) != chunk.sha256)
            throw IOException(fmt::format("chunk {} ({}) does not have the SHA-256 its index gives", i,
                                          held ? "read from " + held->bundlePath.filename().string() : "fetched"));
        encryptor->Update(stored, out);
        part.Write(out);
    }
    encryptor->Finish(out);
    part.Write(out);
}

}  // namespace

void Rebuild(const DeltaPlan& plan, const std::vector<std::vector<std::uint8_t>>& fetched, const fs::path& target,
             const IRangeCipher& cipher) {
    // A part an earlier whole download kept is replaced, with its record.
    Net::PartialDownload(target).Discard();
    auto partPath = target;
    partPath += ".part";
    const auto fail = [&](const std::string& why) {
        std::error_code ignored;
        fs::remove(partPath, ignored);
        throw IOException(fmt::format("the bundle '{}' could not be rebuilt: {}", plan.bundle.fileName, why));
    };
    std::string why;
    try {
        PartWriter part(partPath);
        WriteAll(plan, fetched, part, cipher);
        part.Close();
        if (part.Size() != static_cast<std::uint64_t>(plan.bundle.size))
            why = fmt::format("it has {} bytes instead of {}", part.Size(), plan.bundle.size);
        else if (part.FinishHex() != plan.bundle.sha256) why = "it does not have the SHA-256 its manifest gives";
    } catch (const std::exception& error) {
        why = MessageOf(error);
    }
    if (!why.empty()) fail(why);
    std::error_code error;
    fs::rename(partPath, target, error);
    if (error) fail(fmt::format("renaming its part failed: {}", error.message()));
}

}  // namespace Kelvane::Packages::Delta
