#include "Platform/Zeltra/Bundles/AssetBundle.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Scheduler.h"
#include "Platform/Zeltra/Bundles/AssetBundleChecksum.h"
#include "Platform/Zeltra/Bundles/AssetBundleCreateRequest.h"
#include "Platform/Zeltra/Bundles/AssetBundleStreamSource.h"
#include "Platform/Zeltra/Files/FileStream.h"
#include "Platform/Async/Executor.h"
#include "Platform/Zeltra/Resources/TextAsset.h"

namespace Zeltra {

namespace {

// The stream a memory load reads its archive through.
class MemoryStream final : public Stream {
public:
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}

    std::size_t Read(std::span<std::uint8_t> buffer) override {
        const std::size_t start = std::min(static_cast<std::size_t>(_position), _bytes.size());
        const std::size_t count = std::min(buffer.size(), _bytes.size() - start);
        std::copy_n(_bytes.begin() + static_cast<std::ptrdiff_t>(start), count, buffer.begin());
        _position += static_cast<std::int64_t>(count);
        _lastRead = {start, count};
        return count;
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
        const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                                  : origin == SeekOrigin::Current ? _position
                                                                  : Length();
        if (base + offset < 0) throw Kelvane::IOException("Cannot seek before the start of an in-memory bundle.");
        return _position = base + offset;
    }
    std::int64_t Position() const override { return _position; }
    std::int64_t Length() const override { return static_cast<std::int64_t>(_bytes.size()); }

    std::span<const std::uint8_t> Bytes() const noexcept { return _bytes; }
    // The held bytes themselves, cut down to [start, start + count) moved to their start; the stream is empty after.
    std::vector<std::uint8_t> TakeRange(std::size_t start, std::size_t count) {
        // The ranges may overlap, hence memmove. The caller guarantees that start + count lies
        // within the held bytes. Shrinking does not reallocate, so the result keeps the capacity
        // of the whole bundle.
        std::memmove(_bytes.data(), _bytes.data() + start, count);
        _bytes.resize(count);
        _position = 0;
        return std::exchange(_bytes, {});
    }
    // Where the last read started and how many bytes it gave.
    std::pair<std::size_t, std::size_t> LastRead() const noexcept { return _lastRead; }

private:
    std::vector<std::uint8_t> _bytes;
    std::int64_t _position = 0;
    std::pair<std::size_t, std::size_t> _lastRead{0, 0};
};

constexpr std::string_view DeleteAdvice = "delete it to download it again";

const FileStream* AsFile(const Stream& stream) { return dynamic_cast<const FileStream*>(&stream); }

// How errors name a bundle: the file it comes from where there is one.
std::string Describe(const Stream& stream, std::string_view placeholder) {
    if (const auto* file = AsFile(stream)) return file->Path().string();
    return std::string(placeholder);
}

bool IsScene(std::string_view name) { return name.ends_with(AssetBundle::SceneExtension); }

std::string AssetNameOf(std::string_view location) { return AssetBundle::AssetName(location); }

// Copies the text, because libzip's string belongs to the error object and dies with it.
std::string ErrorText(zip_error_t* error) { return zip_error_strerror(error); }

void VerifyChecksum(const std::string& label, std::uint32_t expected, std::uint32_t actual) {
    if (actual == expected) return;
    throw Kelvane::IOException(fmt::format(
        "Bundle '{}' failed its checksum: expected 0x{:08X}, got 0x{:08X} — the file is damaged or was not fully "
        "downloaded; {}",
        label, expected, actual, DeleteAdvice));
}

}  // namespace

struct AssetBundle::Archive {
    std::string label;
    std::unique_ptr<AssetBundleStreamSource> source;
    MemoryStream* memory = nullptr;  // the source's stream, for a bundle held in memory
    zip_t* zip = nullptr;
    std::vector<std::string> assetNames;
    std::vector<std::string> scenePaths;

    Archive() = default;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (zip != nullptr) zip_discard(zip);
    }

    [[noreturn]] void RaiseDamaged(const std::string& what, const std::string& reason) const {
        // The source may raise the stream's own error here, so that a failed read is not reported
        // as a damaged file. Only when this returns is the bundle blamed.
        source->RethrowStreamError();
        throw Kelvane::IOException(
            fmt::format("Bundle '{}' {} ({}) — the file is damaged; {}", label, what, reason, DeleteAdvice));
    }

    [[noreturn]] void RaiseUnreadable(const std::string& reason) const {
        throw Kelvane::IOException(fmt::format(
            "Bundle '{}' is not a readable bundle archive ({}) — the file is damaged or is not a bundle; {}", label,
            reason, DeleteAdvice));
    }

    void Open(std::int64_t length) {
        if (length == 0) RaiseUnreadable("the file is empty");  // libzip would take it for an empty archive.
        zip_source_t* reader = source->Create();
        zip_error_t error;
        zip_error_init(&error);
        // ZIP_CHECKCONS makes libzip run extra consistency checks on the archive and refuse it on
        // a mismatch.
        zip = zip_open_from_source(reader, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        const std::string reason = ErrorText(&error);
        zip_error_fini(&error);
        if (zip == nullptr) {
            // libzip takes over the source only when opening succeeds, so after a failure it must
            // be freed here.
            zip_source_free(reader);
            source->RethrowStreamError();
            RaiseUnreadable(reason);
        }
        ReadDirectory(static_cast<zip_uint64_t>(length));
    }

    void ReadDirectory(zip_uint64_t length) {
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t index = 0; index < count; ++index) {
            zip_stat_t stat;
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
                RaiseDamaged("has an unreadable directory", ErrorText(zip_get_error(zip)));
            }
            const std::string name = stat.name;
            if (name.ends_with('/')) continue;  // A directory entry holds no asset.
            if (stat.comp_method != ZIP_CM_STORE || stat.encryption_method != ZIP_EM_NONE) {
                throw Kelvane::IOException(fmt::format(
                    "Bundle '{}' holds '{}' compressed or encrypted; bundle entries must be stored as they are", label,
                    name));
            }
            if (stat.size != stat.comp_size || stat.comp_size > length) {
                RaiseDamaged("declares '" + name + "' larger than the bundle itself", "inconsistent sizes");
            }
            (IsScene(name) ? scenePaths : assetNames).push_back(name);
        }
    }

    std::string StoredName() const {
        int length = 0;
        const char* comment = zip_get_archive_comment(zip, &length, 0);
        return comment == nullptr ? std::string() : std::string(comment, static_cast<std::size_t>(length));
    }

    // The index of the asset or scene entry of that exact name.
    std::optional<zip_uint64_t> Locate(const std::string& name) const {
        // Directory entries are hidden here as well, matching ReadDirectory, so Contains and the
        // loads agree with the name lists.
        if (name.ends_with('/')) return std::nullopt;
        const zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
        if (index < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    // With `takeHeld`, a bundle held in memory may give its own buffer as the entry's bytes (when the entry is most
    // of it), which leaves the archive unreadable: for the last read before it is discarded.
    std::optional<std::vector<std::uint8_t>> Read(const std::string& name, EntryCheck check,
                                                  bool takeHeld = false) const {
        // An absent name is an ordinary result and gives nullopt; an entry that exists but cannot
        // be read raises.
        const auto index = Locate(name);
        if (!index) return std::nullopt;
        zip_stat_t stat;
        if (zip_stat_index(zip, *index, 0, &stat) != 0) {
            RaiseDamaged("could not read '" + name + "'", ErrorText(zip_get_error(zip)));
        }
        const auto size = static_cast<std::size_t>(stat.size);
        // Empty entries are left out because StartInMemory reads the byte at size - 1. If it
        // cannot tell the start, the ordinary read below takes over.
        if (check == EntryCheck::FileVerified && memory != nullptr && size > 0) {
            if (const auto start = StartInMemory(name, *index, size)) {
                // The buffer is given away only when the rest of the bundle is at most a quarter
                // of the entry, which bounds the memory the asset holds for nothing. In a bundle
                // of 1,000 bytes, an entry of 800 leaves 200, and 200 <= 200 gives the buffer; an
                // entry of 700 leaves 300, more than 175, and is copied.
                if (takeHeld && memory->Bytes().size() - size <= size / 4) return memory->TakeRange(*start, size);
                const auto held = memory->Bytes().subspan(*start, size);
                return std::vector<std::uint8_t>(held.begin(), held.end());
            }
        }
        std::vector<std::uint8_t> bytes(size);
        const auto failure = check == EntryCheck::Crc32 ? ReadChecked(*index, bytes) : ReadUnchecked(*index, bytes);
        if (failure) RaiseDamaged("could not read '" + name + "'", *failure);
        return bytes;
    }

    // Where an entry of a bundle held in memory starts in the held bytes, so it is copied out in one pass instead
    // of read into a zero-filled buffer. It ends where libzip reads its last byte (checking the entry's header and
    // range); nothing when that read does not tell.
    std::optional<std::size_t> StartInMemory(const std::string& name, zip_uint64_t index, std::size_t size) const {
        std::uint8_t last = 0;
        // This read must be the last one the stream serves before LastRead is asked; the bundle's
        // mutex keeps other reads from coming between.
        if (const auto failure = ReadRange(index, size - 1, std::span(&last, 1)))
            RaiseDamaged("could not read '" + name + "'", *failure);
        const auto [start, count] = memory->LastRead();
        // The record is believed only if it was a single-byte read, lies far enough in for the
        // whole entry to fit before it, and holds the byte libzip returned.
        if (count != 1 || start < size - 1 || memory->Bytes()[start] != last) return std::nullopt;
        // With the last byte at offset 49 and a size of 10, the entry starts at 49 + 1 - 10 = 40
        // and covers offsets 40 to 49.
        return start + 1 - size;
    }

    // Fills `bytes` and reads on to the end of the entry, where libzip verifies the entry's CRC-32. The reason
    // when it fails.
    std::optional<std::string> ReadChecked(zip_uint64_t index, std::span<std::uint8_t> bytes) const {
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        if (file == nullptr) return ErrorText(zip_get_error(zip));
        const auto read = [file](void* into, zip_uint64_t length) { return zip_fread(file, into, length); };
        std::uint8_t beyond = 0;
        // The extra read must give 0, the end of the entry; a CRC mismatch shows up as a negative
        // count instead. It also runs for an empty entry, where Fill succeeds without reading.
        const bool complete = Fill(bytes, read) && read(&beyond, 1) == 0;
        std::optional<std::string> failure;
        // Taken before zip_fclose, which frees the file together with its error.
        if (!complete) failure = ErrorText(zip_file_get_error(file));
        zip_fclose(file);
        return failure;
    }

    // libzip verifies the CRC-32 of every read that covers a whole entry. Read as two ranges, all but its last
    // byte and then that byte, the entry goes straight into `bytes` without that pass.
    std::optional<std::string> ReadUnchecked(zip_uint64_t index, std::span<std::uint8_t> bytes) const {
        if (bytes.empty()) return std::nullopt;
        // An entry of 10 bytes is read as offsets 0 to 8 and then offset 9. For a single byte the
        // first range is empty, and ReadRange returns at once.
        const std::size_t last = bytes.size() - 1;
        if (auto failure = ReadRange(index, 0, bytes.first(last))) return failure;
        return ReadRange(index, last, bytes.subspan(last));
    }

    // Reads exactly into.size() bytes of the entry from `start`, through a temporary source that
    // is opened, drained and freed here. Gives the reason when it fails, nullopt on success.
    std::optional<std::string> ReadRange(zip_uint64_t index, zip_uint64_t start, std::span<std::uint8_t> into) const {
        if (into.empty()) return std::nullopt;  // libzip takes a length of 0 for "to the end".
        zip_source_t* range = zip_source_zip(zip, zip, index, 0, start, static_cast<zip_int64_t>(into.size()));
        if (range == nullptr) return ErrorText(zip_get_error(zip));
        std::optional<std::string> failure;
        if (zip_source_open(range) < 0) {
            failure = ErrorText(zip_source_error(range));
        } else {
            const auto read = [range](void* data, zip_uint64_t length) { return zip_source_read(range, data, length); };
            if (!Fill(into, read)) failure = ErrorText(zip_source_error(range));
            zip_source_close(range);
        }
        // The source was never handed to an archive, so it is freed here on both paths, after its
        // error text has been copied.
        zip_source_free(range);
        return failure;
    }

    // Calls `read` until `bytes` is full; false when it fails or ends first.
    template <class ReadFunction>
    static bool Fill(std::span<std::uint8_t> bytes, const ReadFunction& read) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One call may give fewer bytes than asked: 10 bytes can arrive as 4, 4 and 2, each
            // placed after the last.
            const zip_int64_t count = read(bytes.data() + done, bytes.size() - done);
            if (count <= 0) return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }
};

AssetBundle::AssetBundle(std::unique_ptr<Archive> archive, std::string name)
    : _archive(std::move(archive)), _name(std::move(name)) {}

// Defined here because destroying the unique_ptr needs the complete Archive type, which the header
// only declares.
AssetBundle::~AssetBundle() = default;

std::shared_ptr<AssetBundle> AssetBundle::LoadFromStream(std::shared_ptr<Stream> stream, std::uint32_t crc,
                                                         std::uint32_t readBufferSize) {
    if (!stream) throw Kelvane::ArgumentNullException("A bundle cannot be loaded from a null stream.", "stream");
    if (crc != 0) {
        const std::size_t bufferSize = readBufferSize == 0 ? DefaultReadBufferSize : readBufferSize;
        // The checksum pass leaves the stream at its start again, ready for Open.
        VerifyChecksum(Describe(*stream, "(stream)"), crc, AssetBundleChecksum::Of(*stream, bufferSize));
    }
    return Open(std::move(stream), "(stream)");
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::uint32_t crc) {
    // Has to come before the bytes are moved into the stream.
    if (crc != 0) VerifyChecksum("(memory)", crc, AssetBundleChecksum::Of(bytes));
    return Open(std::make_shared<MemoryStream>(std::move(bytes)), "(memory)");
}

std::shared_ptr<AssetBundle> AssetBundle::Open(std::shared_ptr<Stream> stream, std::string_view placeholder) {
    const FileStream* file = AsFile(*stream);
    auto archive = std::make_unique<Archive>();
    archive->label = Describe(*stream, placeholder);
    std::string name = file != nullptr ? file->Path().filename().string() : std::string();
    // Both casts look at the stream before it is moved into the source below. The plain pointer
    // stays valid because the archive owns that source.
    archive->memory = dynamic_cast<MemoryStream*>(stream.get());
    archive->source = std::make_unique<AssetBundleStreamSource>(std::move(stream));
    // The label and source must be set by now, since errors raised while opening use both.
    archive->Open(archive->source->Length());
    if (std::string stored = archive->StoredName(); !stored.empty()) name = std::move(stored);
    // A bundle from a file keeps its path in error messages even when it has a stored name; other
    // bundles swap the placeholder for that name.
    if (file == nullptr && !name.empty()) archive->label = name;
    return std::shared_ptr<AssetBundle>(new AssetBundle(std::move(archive), std::move(name)));
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromStreamAsync(std::shared_ptr<Stream> stream,
                                                                           std::uint32_t crc,
                                                                           std::uint32_t readBufferSize) {
    // Checked here so that a null stream raises in the caller at once, not later through the
    // request.
    if (!stream) throw Kelvane::ArgumentNullException("A bundle cannot be loaded from a null stream.", "stream");
    // The closure gives its stream away when called, so it can run only once; LoadOnWorker calls
    // it once.
    return LoadOnWorker([stream = std::move(stream), crc, readBufferSize]() mutable {
        return LoadFromStream(std::move(stream), crc, readBufferSize);
    });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<std::uint8_t> bytes,
                                                                           std::uint32_t crc) {
    return LoadOnWorker([bytes = std::move(bytes), crc]() mutable { return LoadFromMemory(std::move(bytes), crc); });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadOnWorker(
    std::function<std::shared_ptr<AssetBundle>()> load) {
    auto request = AssetBundleCreateRequest::Create();
    Kelvane::Async::Executor::Shared().Submit([request, load = std::move(load)] {
        std::shared_ptr<AssetBundle> bundle;
        std::exception_ptr error;
        try {
            bundle = load();
        } catch (...) {
            error = std::current_exception();
        }
        Kelvane::Async::Scheduler::Main().Post(
            [request, bundle = std::move(bundle), error] { request->Complete(bundle, error); });
    });
    return request;
}

bool AssetBundle::IsLoaded() const {
    // The answer can be outdated as soon as the lock is released, so a later load can still raise.
    std::lock_guard lock(_mutex);
    return _archive != nullptr;
}

// The caller must hold _mutex, and keep it for as long as it uses the reference, because Unload
// destroys the archive under that lock.
const AssetBundle::Archive& AssetBundle::LoadedArchive(std::string_view action) const {
    if (!_archive) {
        throw Kelvane::InvalidOperationException(fmt::format(
            "Cannot {}: bundle '{}' has been unloaded. Load the bundle again before using it.", action, _name));
    }
    return *_archive;
}

bool AssetBundle::Contains(std::string_view name) const {
    std::lock_guard lock(_mutex);
    return LoadedArchive(fmt::format("look up '{}'", name)).Locate(std::string(name)).has_value();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::lock_guard lock(_mutex);
    return LoadedArchive("list the assets").assetNames;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::lock_guard lock(_mutex);
    return LoadedArchive("list the scenes").scenePaths;
}

std::optional<std::vector<std::uint8_t>> AssetBundle::ReadEntry(std::string_view name, std::string_view action,
                                                                EntryCheck check) const {
    std::lock_guard lock(_mutex);
    return LoadedArchive(fmt::format("{} '{}'", action, name)).Read(std::string(name), check);
}

std::shared_ptr<TextAsset> AssetBundle::LoadText(std::string_view name, EntryCheck check) const {
    if (IsScene(name)) {
        std::lock_guard lock(_mutex);
        // Called only for its check, so that an unloaded bundle raises for a scene name too
        // instead of giving nullptr.
        LoadedArchive(fmt::format("load '{}'", name));
        return nullptr;
    }
    // ReadEntry takes _mutex itself, and the mutex is not recursive, so the lock below must come
    // after it.
    auto bytes = ReadEntry(name, "load", check);
    if (!bytes) return nullptr;
    auto asset = std::make_shared<TextAsset>(AssetNameOf(name), std::move(*bytes));
    std::lock_guard lock(_mutex);
    // Drops entries whose assets are gone, so the list does not grow with every load over the
    // bundle's life.
    std::erase_if(_loadedAssets, [](const auto& loaded) { return loaded.expired(); });
    _loadedAssets.push_back(asset);
    return asset;
}

std::shared_ptr<TextAsset> AssetBundle::TakeText(std::string_view name, EntryCheck check) {
    std::optional<std::vector<std::uint8_t>> bytes;
    {
        std::lock_guard lock(_mutex);
        LoadedArchive(fmt::format("load '{}'", name));
        // Read may gut the held buffer, so the archive is dropped under the same lock before
        // anyone else can read it. If Read raises, the bundle stays loaded; a scene or absent name
        // still unloads it.
        if (!IsScene(name)) bytes = _archive->Read(std::string(name), check, true);
        _archive.reset();
    }
    if (!bytes) return nullptr;
    // Not added to _loadedAssets, so a later Unload(true) leaves this asset alone.
    return std::make_shared<TextAsset>(AssetNameOf(name), std::move(*bytes));
}

std::optional<std::vector<std::uint8_t>> AssetBundle::LoadBytes(std::string_view name, EntryCheck check) const {
    return ReadEntry(name, "load", check);
}

std::optional<std::string> AssetBundle::LoadSceneData(std::string_view scenePath, EntryCheck check) const {
    // A name without the scene extension gives nullopt even when such an asset exists.
    if (!IsScene(scenePath)) {
        std::lock_guard lock(_mutex);
        LoadedArchive(fmt::format("load the scene '{}'", scenePath));
        return std::nullopt;
    }
    auto bytes = ReadEntry(scenePath, "load the scene", check);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    std::vector<std::weak_ptr<TextAsset>> loaded;
    {
        std::lock_guard lock(_mutex);
        _archive.reset();
        // The list is emptied on either kind of unload, so Unload(true) after Unload(false)
        // destroys nothing.
        loaded = std::exchange(_loadedAssets, {});
    }
    if (!unloadAllLoadedObjects) return;
    // Runs without the lock, so code reached by destroying an asset can call this bundle without a
    // deadlock. Assets nobody holds any more are skipped.
    for (const auto& asset : loaded) {
        if (auto alive = asset.lock()) Object::DestroyImmediate(std::static_pointer_cast<Object>(std::move(alive)));
    }
}

std::string AssetBundle::AssetName(std::string_view location) {
    std::string_view file = location.substr(location.rfind('/') + 1);
    if (const auto dot = file.rfind('.'); dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    return std::string(file);
}

}  // namespace Zeltra
