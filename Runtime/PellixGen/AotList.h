#pragma once
// The assembly list file: one serialized list of strings naming, in order, the package locations of the
// precompiled assemblies that need supplementary metadata. Locations are UTF-8 here and UTF-16 in the file.
// Encoding and decoding make sure the launcher's module registrations have run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Kelvane::Core::PellixGen {

class AotList {
public:
    AotList() = delete;

    static std::vector<std::uint8_t> Encode(const std::vector<std::string>& locations);
    using Locations = std::optional<std::vector<std::optional<std::string>>>;

    // Absent (no list) for empty input or a null list; an element may be absent. Malformed data raises the
    // reader's errors. Bytes after the list are ignored, as the serializer ignores what follows any top-level
    // value: the boot reads the list this way.
    static Locations Decode(std::span<const std::uint8_t> bytes);
    // Decode, and bytes after the list raise SerializerError (a file checked by a publisher's tool).
    static Locations DecodeWhole(std::span<const std::uint8_t> bytes);
};

}  // namespace Kelvane::Core::PellixGen
