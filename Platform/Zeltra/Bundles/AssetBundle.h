#pragma once
// A bundle: a stored ZIP archive of named assets, read through a stream on demand.
//
// Entries are named by asset location ("Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes"); entries
// ending in ".zeltra" are scenes and hold scene data (JSON). The archive comment holds the bundle's name.
// A bundle loaded from a stream keeps the stream and reads it only as assets are loaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Zeltra/Files/Stream.h"

namespace Zeltra {

class AssetBundleCreateRequest;
class TextAsset;

// How a read checks an entry's bytes. By default libzip verifies the entry's CRC-32 as it reads it. A caller that
// has verified the whole bundle file itself (its size and checksum against a trusted record, for this run) reads
// with FileVerified and skips that second pass over the same bytes; the archive's structure is checked either way.
enum class EntryCheck { Crc32, FileVerified };

class AssetBundle {
public:
    static constexpr std::string_view SceneExtension = ".zeltra";
    // The name of the asset at a location: its file name without the last extension
    // ("Assets/UI/Title.txt.bytes" -> "Title.txt").
    static std::string AssetName(std::string_view location);
    // Used when a load is given a read buffer size of 0.
    static constexpr std::uint32_t DefaultReadBufferSize = 32 * 1024;

    // Opens the archive read through `stream`, which the bundle keeps until it is unloaded. A non-zero
    // `crc` is the expected checksum of the whole stream (AssetBundleChecksum), verified in chunks of
    // `readBufferSize` bytes before the archive is opened; 0 skips the check. Raises IOException for a
    // checksum mismatch or a damaged archive, ArgumentNullException for a null stream.
    static std::shared_ptr<AssetBundle> LoadFromStream(std::shared_ptr<Stream> stream, std::uint32_t crc = 0,
                                                       std::uint32_t readBufferSize = 0);
    // Opens the archive held in `bytes`, which the bundle keeps.
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<std::uint8_t> bytes, std::uint32_t crc = 0);

    // The same loads as pending requests: the load, checksum pass included, runs on a worker thread
    // (the shared executor); the request completes on the main thread at the update stage of the first frame after it
    // has finished, so never before a later frame. The stream is read only by the worker until then.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromStreamAsync(std::shared_ptr<Stream> stream,
                                                                         std::uint32_t crc = 0,
                                                                         std::uint32_t readBufferSize = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<std::uint8_t> bytes,
                                                                         std::uint32_t crc = 0);

    ~AssetBundle();
    AssetBundle(const AssetBundle&) = delete;
    AssetBundle& operator=(const AssetBundle&) = delete;

    // The name stored in the bundle; for a file stream without one, the file name.
    const std::string& Name() const noexcept { return _name; }
    bool IsLoaded() const;

    // The queries and loads below raise InvalidOperationException once the bundle is unloaded, and
    // IOException when the archive turns out damaged while reading.

    // True for any asset or scene entry of that exact name.
    bool Contains(std::string_view name) const;
    // Asset entries (everything but scenes), in archive order.
    std::vector<std::string> GetAllAssetNames() const;
    // Scene entries, in archive order.
    std::vector<std::string> GetAllScenePaths() const;

    // The asset as a text asset named after its file without the last extension; nullptr when the bundle
    // has no such asset (a scene is not a text asset).
    std::shared_ptr<TextAsset> LoadText(std::string_view name, EntryCheck check = EntryCheck::Crc32) const;
    // LoadText for a reader done with the bundle: the bundle is unloaded afterwards (its loaded objects live on),
    // and one held in memory read with FileVerified gives its own buffer to the asset, the entry moved to its
    // start, instead of a copy, when the entry is most of the bundle.
    std::shared_ptr<TextAsset> TakeText(std::string_view name, EntryCheck check = EntryCheck::Crc32);
    // The raw bytes of any entry; nullopt when absent.
    std::optional<std::vector<std::uint8_t>> LoadBytes(std::string_view name,
                                                       EntryCheck check = EntryCheck::Crc32) const;
    // The scene data (JSON text) of a scene entry; nullopt when absent.
    std::optional<std::string> LoadSceneData(std::string_view scenePath, EntryCheck check = EntryCheck::Crc32) const;

    // Closes the archive and releases the stream or bytes. With `unloadAllLoadedObjects` the text assets
    // loaded from the bundle are destroyed too (IsDestroyed(); their bytes stay readable to whoever holds
    // them); without it they live on. Unloading twice does nothing.
    void Unload(bool unloadAllLoadedObjects);

private:
    struct Archive;

    AssetBundle(std::unique_ptr<Archive> archive, std::string name);
    // Opens the archive read through `stream`; errors name the bundle by its file, or by its stored name,
    // or else by `placeholder`.
    static std::shared_ptr<AssetBundle> Open(std::shared_ptr<Stream> stream, std::string_view placeholder);
    static std::shared_ptr<AssetBundleCreateRequest> LoadOnWorker(std::function<std::shared_ptr<AssetBundle>()> load);

    std::optional<std::vector<std::uint8_t>> ReadEntry(std::string_view name, std::string_view action,
                                                       EntryCheck check) const;
    const Archive& LoadedArchive(std::string_view action) const;

    mutable std::mutex _mutex;
    std::unique_ptr<Archive> _archive;
    std::string _name;
    mutable std::vector<std::weak_ptr<TextAsset>> _loadedAssets;
};

}  // namespace Zeltra
