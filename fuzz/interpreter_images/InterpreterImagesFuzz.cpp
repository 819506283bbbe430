// The first byte chooses the parser (even: assembly image, odd: metadata image); the rest is the image. Only
// BadImageFormatException may come out, and whatever parses must read back the same after writing it again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Platform/Interpreter/AssemblyImage.h"
#include "Platform/Interpreter/BadImageFormatException.h"
#include "Platform/Interpreter/MetadataImage.h"

namespace {

template <typename Image>
void RoundTrip(std::span<const std::uint8_t> bytes) {
    try {
        const Image image = Image::Parse(bytes);
        if (!(Image::Parse(image.Serialize()) == image)) std::abort();
    } catch (const Kelvane::Interpreter::BadImageFormatException& error) {
        if (error.Message().size() > 2 * bytes.size() + 1024) std::abort();  // messages stay bounded
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> image(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        RoundTrip<Kelvane::Interpreter::AssemblyImage>(image);
    } else {
        RoundTrip<Kelvane::Interpreter::MetadataImage>(image);
    }
    return 0;
}
