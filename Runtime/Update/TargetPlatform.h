#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Kelvane::Core::Update {

// The host a build is made for; selects how the main package is opened.
enum class TargetPlatform : std::int32_t {
    Regular = 0,     // online: remote server, local cache and the built-in package copy
    Standalone = 1,  // offline: only the built-in package copy
    WeChat = 2,      // hosted platforms
    Douyin = 3,
    Alipay = 4,
    TapTap = 5,
};

// The value's name ("WeChat"), or its number when it has none ("7").
std::string ToString(TargetPlatform platform);

// A name ("Standalone") or a number in range ("1"); nullopt for anything else.
std::optional<TargetPlatform> ParseTargetPlatform(std::string_view text);
std::optional<TargetPlatform> TargetPlatformFromNumber(std::int64_t number);
// What the parse accepts, for error messages: "Regular, Standalone, …, TapTap or 0-5".
std::string TargetPlatformValues();

}  // namespace Kelvane::Core::Update
