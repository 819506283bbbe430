#include "Runtime/Update/TargetPlatform.h"

#include <array>
#include <charconv>
#include <string_view>

namespace Kelvane::Core::Update {

namespace {
// Names in value order.
constexpr std::array<std::string_view, 6> NamesByValue{"Regular", "Standalone", "WeChat", "Douyin", "Alipay", "TapTap"};
}  // namespace

std::string ToString(TargetPlatform platform) {
    const auto value = static_cast<std::int32_t>(platform);
    if (value >= 0 && static_cast<std::size_t>(value) < NamesByValue.size()) {
        return std::string(NamesByValue[static_cast<std::size_t>(value)]);
    }
    return std::to_string(value);
}

bool TryParseTargetPlatform(const std::string& text, TargetPlatform& platform) {
    for (std::size_t i = 0; i < NamesByValue.size(); ++i) {
        if (text == NamesByValue[i]) {
            platform = static_cast<TargetPlatform>(i);
            return true;
        }
    }
    std::int32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return false;
    platform = static_cast<TargetPlatform>(value);
    return true;
}

}  // namespace Kelvane::Core::Update
