#pragma once
// What a cipher says of its key material: the lengths of a new key, and each byte field besides the key ("iv",
// "nonce") with its name in the JSON form, the member of the cipher's material that holds it and the number of
// random bytes a new key configuration gets.

#include <cstdint>
#include <string_view>
#include <vector>

namespace Kelvane::Core::Encrypt::Config {

struct KeyLength {
    int shortest;
    int longest;

    // Drawn uniformly from the range by the engine's ordinary random generator; the one length of a fixed range.
    int Draw() const;
};

template <class TMaterial>
struct KeyField {
    std::string_view name;
    std::vector<std::uint8_t> TMaterial::*member;
    int generatedLength;
};

}  // namespace Kelvane::Core::Encrypt::Config
