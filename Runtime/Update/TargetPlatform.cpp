/*
 * Converts platform values to and from text and numbers by delegating to one constexpr table.
 */
#include "Runtime/Update/TargetPlatform.h"

#include "Runtime/Misc/NamedValues.h"

namespace Kelvane::Core::Update {

namespace {
// Names stand in enum order from 0, so WeChat is at 2; a new enumerator needs its name at the
// matching position.
constexpr Misc::NamedValues<TargetPlatform, 6> Values{
    0, {"Regular", "Standalone", "WeChat", "Douyin", "Alipay", "TapTap"}};
}  // namespace

std::string ToString(TargetPlatform platform) { return Values.Name(platform); }

std::optional<TargetPlatform> ParseTargetPlatform(std::string_view text) { return Values.Parse(text); }

std::optional<TargetPlatform> TargetPlatformFromNumber(std::int64_t number) { return Values.FromNumber(number); }

std::string TargetPlatformValues() { return Values.Allowed(); }

}  // namespace Kelvane::Core::Update
