// Reads arbitrary bytes as a program of Reader operations: each step takes an operation byte, then runs that
// read on the bytes that follow. Only the Reader's two error kinds may come out (and a dictionary's
// duplicate-key error); anything else, and every over-read or oversized allocation, crashes the run.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pellix.Core/PellixErrors.h"
#include "Pellix.Core/Reader.h"

namespace {

using namespace Pellix::Core;

// Drives a Reader with operations chosen by the input itself. Run takes an operation byte and Step
// performs the matching read; a slice sends Step back into Run on the nested bytes. One Values
// object is shared by all steps and nesting levels of an input, so the Ref reads can meet contents
// left by earlier reads as well as empty targets.
struct Values {
    std::optional<std::vector<std::int32_t>> ints;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::vector<std::uint64_t>> longs;
    std::optional<std::vector<std::optional<std::int16_t>>> optionals;
    std::optional<std::map<std::int32_t, std::int64_t>> map;
    std::optional<std::unordered_map<std::uint8_t, std::uint16_t>> hashMap;
    std::optional<std::u16string> units;
    std::optional<std::string> text;
};

// Bounds the recursion between Run and Step, and with it the stack. The outermost Run has depth 0,
// so the deepest has depth 8; a slice met there is still taken but its contents are not run.
constexpr int MaxDepth = 8;

void Run(Reader& reader, Values& values, int depth);

void Step(std::uint8_t operation, Reader& reader, Values& values, int depth) {
    switch (operation % 26) {
        case 0: {
            bool v;
            reader.Read(v);
            break;
        }
        case 1: {
            std::uint8_t v;
            reader.Read(v);
            break;
        }
        case 2: {
            std::int8_t v;
            reader.Read(v);
            break;
        }
        case 3: {
            std::int16_t v;
            reader.Read(v);
            break;
        }
        case 4: {
            std::int64_t v;
            reader.UnsafeRead(v);
            break;
        }
        case 5: {
            double v;
            reader.Read(v);
            break;
        }
        case 6: {
            std::optional<std::int32_t> v;
            reader.Read(v);
            break;
        }
        case 7: {
            std::int32_t v;
            reader.Peak(v);
            break;
        }
        case 8: {
            std::int32_t n;
            reader.Peak(n);
            reader.Advance(4);
            reader.Advance(n);
            break;
        }
        case 9: {
            std::int32_t n;
            reader.Peak(n);
            reader.Advance(4);
            std::span<const std::uint8_t> bytes;
            reader.GetBytes(n, bytes);
            break;
        }
        case 10: {
            Reader slice = reader.Slice();
            if (depth < MaxDepth) {
                Run(slice, values, depth + 1);
            }
            break;
        }
        case 11: {
            std::int32_t n;
            reader.ReadCollectionHeader(n);
            break;
        }
        case 12: reader.Read(values.ints); break;
        case 13: reader.ReadRef(values.ints); break;
        case 14: reader.ReadArrayRef(values.ints); break;
        case 15: reader.Read(values.bytes); break;
        case 16: reader.ReadArrayRef(values.longs); break;
        case 17: reader.Read(values.optionals); break;
        case 18: reader.ReadRef(values.optionals); break;
        case 19:
        case 20:
        case 21:
            try {
                if (operation % 26 == 19) {
                    reader.Read(values.map);
                } else if (operation % 26 == 20) {
                    reader.ReadRef(values.map);
                } else {
                    reader.ReadRef(values.hashMap);
                }
            } catch (const ArgumentError&) {
                // duplicate key in the data
            }
            break;
        case 22: reader.Read(values.units); break;
        case 23: reader.Read(values.text); break;
        case 24: reader.ReadUtf8(values.text); break;
        default: {
            std::optional<std::vector<std::optional<double>>> v;
            reader.Read(v);
            break;
        }
    }
}

void Run(Reader& reader, Values& values, int depth) {
    while (!reader.Eof()) {
        // Eof was just checked, so this one-byte read can stand outside the try. Peak does not
        // consume what it looks at, so after case 7 the peeked bytes serve as the next operations.
        std::uint8_t operation = 0;
        reader.Read(operation);
        try {
            Step(operation, reader, values, depth);
        } catch (const IndexOutOfRangeError&) {
            return;
        } catch (const ArgumentOutOfRangeError&) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader(std::span<const std::uint8_t>(data, size));
    // Fresh for each input, so a failure can be reproduced from that input alone.
    Values values;
    Run(reader, values, 0);
    return 0;
}
