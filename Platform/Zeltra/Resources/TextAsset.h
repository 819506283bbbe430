#pragma once
// A text asset: a named byte sequence (text or binary).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Zeltra/Objects/Object.h"

namespace Zeltra {

class TextAsset : public Object {
public:
    TextAsset(std::string name, std::vector<std::uint8_t> bytes) : Object(std::move(name)), _bytes(std::move(bytes)) {}
    TextAsset(std::string name, std::string_view text) : Object(std::move(name)), _bytes(text.begin(), text.end()) {}

    const std::vector<std::uint8_t>& bytes() const noexcept { return _bytes; }
    std::string_view text() const noexcept { return {reinterpret_cast<const char*>(_bytes.data()), _bytes.size()}; }

private:
    std::vector<std::uint8_t> _bytes;
};

}  // namespace Zeltra
