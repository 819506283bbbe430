#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Pellix.Core/Internal/NewVector.h"
#include "Pellix.Core/Writer.h"
#include "PellixTestSupport.h"

namespace {

using namespace Pellix::Core;

// Every build of the copy loop this CPU can run, and NewVector's choice among them and the block copy of aligned
// images (offset 0 of a long run).
struct Width {
    const char* name;
    // Must be checked before make is called: running instructions the CPU lacks would end the
    // whole test process.
    bool supported;
    std::function<std::vector<std::int32_t>(const std::uint8_t*, std::size_t)> make;
};

std::vector<Width> Widths() {
    std::vector<Width> widths{{"baseline", true, &Internal::VectorOfImages<std::int32_t>},
                              {"NewVector", true, &Internal::NewVector<std::int32_t>}};
#if PELLIX_WIDE_COPY
    widths.push_back({"AVX2", __builtin_cpu_supports("avx2") != 0, &Internal::VectorOfImagesAvx2<std::int32_t>});
    widths.push_back(
        {"AVX-512",
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"),
         &Internal::VectorOfImagesAvx512<std::int32_t>});
#endif
    return widths;
}

TEST(NewVector, EveryCopyLoopBuildGivesTheElementsAtAnyLengthAndOffset) {
    for (const Width& width : Widths()) {
        if (!width.supported) {
            continue;
        }
        // Sixteen int32 fill one 512-bit vector, so 15, 16 and 17 end just before, at and after a
        // full step.
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                        std::size_t{17}, std::size_t{1023}, std::size_t{1024}, std::size_t{4099}}) {
            std::vector<std::int32_t> expected(count);
            for (std::size_t i = 0; i < count; ++i) {
                // The multiplier is odd, so no two indexes here give the same 32-bit value, and an
                // element copied to the wrong place shows up.
                expected[i] = static_cast<std::int32_t>(i * 2654435761U);
            }
            const auto written = PellixTest::Written([&](Writer& w) { w.WriteSpanWithoutHeader(expected); });
            for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                // Offsets 1 and 3 leave the int32 images unaligned, and the 0xEE filler would
                // appear in the result if a loop started too early.
                std::vector<std::uint8_t> shifted(offset, 0xEE);
                shifted.insert(shifted.end(), written.begin(), written.end());
                EXPECT_EQ(width.make(shifted.data() + offset, count), expected)
                    << width.name << ", " << count << " elements at offset " << offset;
            }
        }
    }
}

}  // namespace
