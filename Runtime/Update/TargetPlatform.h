#pragma once

#include <cstdint>
#include <string>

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

// Parses a name ("Standalone") or a number ("1"); false when it is neither.
bool TryParseTargetPlatform(const std::string& text, TargetPlatform& platform);

}  // namespace Kelvane::Core::Update
