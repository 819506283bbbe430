#pragma once
// A libzip source that reads an archive through a Stream on demand: libzip seeks and reads the
// stream as it needs bytes, so the archive is never held whole in memory.

#include <zip.h>

#include <exception>
#include <memory>

#include "Platform/Zeltra/Files/Stream.h"

namespace Zeltra {

class AssetBundleStreamSource {
public:
    explicit AssetBundleStreamSource(std::shared_ptr<Stream> stream);
    ~AssetBundleStreamSource();
    AssetBundleStreamSource(const AssetBundleStreamSource&) = delete;
    AssetBundleStreamSource& operator=(const AssetBundleStreamSource&) = delete;

    // A new libzip source over the stream, owned by the caller (or by the archive opened from it).
    // This object must outlive it. Raises IOException when libzip cannot create it.
    zip_source_t* Create();
    // Rethrows, once, the error a stream call raised while libzip was reading through this source.
    void RethrowStreamError();
    // The stream's length when this source was made. A bundle's stream is only read while it is open, and libzip
    // asks for the length at every seek, so it is taken once.
    std::int64_t Length() const noexcept { return _length; }

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Read(void* data, zip_uint64_t length);
    zip_int64_t Seek(void* data, zip_uint64_t length);
    zip_int64_t Stat(void* data, zip_uint64_t length);

    std::shared_ptr<Stream> _stream;
    std::int64_t _length;
    zip_error_t _error;
    std::exception_ptr _streamError;
};

}  // namespace Zeltra
