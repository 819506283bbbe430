// Decodes arbitrary bytes as a release record and checks them as the launcher does. Only the decoder's and the
// check's refusals may come out; a record the decoder accepts encodes back to the very same bytes (the canonical
// form), and no record verifies against the fixed key below (its private half was thrown away). Anything else,
// a refusal whose message outgrows the input, and every over-read, crashes the run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "Runtime/Release/ReleaseCheck.h"
#include "Runtime/Release/ReleaseKeys.h"
#include "Runtime/Release/ReleaseRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Kelvane::Core::Release;
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const auto record = ReleaseRecordCodec::Decode(bytes);
        const auto encoded = ReleaseRecordCodec::Encode(record);
        if (!std::equal(encoded.begin(), encoded.end(), bytes.begin(), bytes.end())) std::abort();
    } catch (const ReleaseRecordFormatException& error) {
        if (error.Message().size() > 2 * size + 1024) std::abort();
    }
    static const std::string key = "JdwrGjdcumq9QYZGBcLnONERa7I/j83a5FeQzgnmuTo=";
    try {
        CheckRelease({.bytes = bytes,
                      .packageName = "main",
                      .configuredKeys = {{KeyIdOf(key), key}},
                      .state = {},
                      .now = 1'800'000'000});
        std::abort();
    } catch (const ReleaseRefusedException& error) {
        if (error.Message().size() > 2 * size + 1024) std::abort();
    }
    return 0;
}
