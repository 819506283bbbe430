#include "Platform/Zeltra/Bundles/AssetBundleStreamSource.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

// The stream must not be null: its length is read here. The header declares _stream before
// _length, so the pointer is already moved in by then.
AssetBundleStreamSource::AssetBundleStreamSource(std::shared_ptr<Stream> stream)
    : _stream(std::move(stream)), _length(_stream->Length()) {
    zip_error_init(&_error);
}

AssetBundleStreamSource::~AssetBundleStreamSource() { zip_error_fini(&_error); }

zip_source_t* AssetBundleStreamSource::Create() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&AssetBundleStreamSource::Callback, this, &error);
    if (source == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Kelvane::IOException("Could not create a bundle reader: " + reason);
    }
    zip_error_fini(&error);
    return source;
}

void AssetBundleStreamSource::RethrowStreamError() {
    // The exchange empties the field before throwing, so a second call returns normally.
    if (_streamError) std::rethrow_exception(std::exchange(_streamError, nullptr));
}

zip_int64_t AssetBundleStreamSource::Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& source = *static_cast<AssetBundleStreamSource*>(self);
    try {
        return source.Handle(data, length, command);
    } catch (...) {
        // Errors must not unwind through libzip: keep the stream's own error for the caller.
        source._streamError = std::current_exception();
        // libzip needs a code of its own beside the -1; it fetches this one through
        // ZIP_SOURCE_ERROR.
        zip_error_set(&source._error, command == ZIP_SOURCE_SEEK ? ZIP_ER_SEEK : ZIP_ER_READ, 0);
        return -1;
    }
}

zip_int64_t AssetBundleStreamSource::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
        case ZIP_SOURCE_OPEN: _stream->Seek(0, SeekOrigin::Begin); return 0;
        case ZIP_SOURCE_READ: return Read(data, length);
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: return Stat(data, length);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&_error, data, length);
        case ZIP_SOURCE_FREE: return 0;  // This object is owned by the bundle, not by libzip.
        case ZIP_SOURCE_SEEK: return Seek(data, length);
        case ZIP_SOURCE_TELL: return _stream->Position();
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&_error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

zip_int64_t AssetBundleStreamSource::Read(void* data, zip_uint64_t length) {
    // A stream may return fewer bytes than asked for; fill the request unless the stream ends.
    const auto wanted = static_cast<std::size_t>(
        std::min<zip_uint64_t>(length, static_cast<zip_uint64_t>(std::numeric_limits<zip_int64_t>::max())));
    const std::span<std::uint8_t> buffer(static_cast<std::uint8_t*>(data), wanted);
    std::size_t done = 0;
    // If 10 bytes are wanted and the stream gives 4, then 0, the result is 4; an immediate 0 tells
    // libzip the data has ended.
    while (done < buffer.size()) {
        const std::size_t count = _stream->Read(buffer.subspan(done));
        if (count == 0) break;
        done += count;
    }
    return static_cast<zip_int64_t>(done);
}

zip_int64_t AssetBundleStreamSource::Seek(void* data, zip_uint64_t length) {
    const zip_int64_t target = zip_source_seek_compute_offset(
        static_cast<zip_uint64_t>(_stream->Position()), static_cast<zip_uint64_t>(_length), data, length, &_error);
    if (target < 0) return -1;
    _stream->Seek(target, SeekOrigin::Begin);
    return 0;
}

zip_int64_t AssetBundleStreamSource::Stat(void* data, zip_uint64_t length) {
    if (length < sizeof(zip_stat_t)) {
        zip_error_set(&_error, ZIP_ER_INVAL, 0);
        return -1;
    }
    auto* stat = static_cast<zip_stat_t*>(data);
    zip_stat_init(stat);
    stat->size = static_cast<zip_uint64_t>(_length);
    // libzip trusts only the fields flagged here; the others stay unknown.
    stat->valid |= ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
}

}  // namespace Zeltra
