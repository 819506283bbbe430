#pragma once
// JSON from outside (files, downloads) parsed with a nesting limit, so that nothing recursive ever meets
// deeper data: the parser itself does not recurse, and its callback refuses an object or array that would
// open one level more than allowed, before the value tree grows that deep.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"

namespace Zeltra::BoundedJson {

// Data files (settings, key configurations, preferences, manifests).
inline constexpr int DataDepth = 64;
// Object trees (templates, scenes): each child level takes two JSON levels (the object and its list).
inline constexpr int ObjectTreeDepth = 128;

// Message(): "'<source>' <reason>"; Reason(): the cause alone, for callers that word their own message.
class ParseError : public Kelvane::InvalidOperationException {
public:
    ParseError(std::string_view source, std::string reason);
    const std::string& Reason() const noexcept { return _reason; }
    const char* TypeName() const noexcept override { return "ParseError"; }

private:
    std::string _reason;
};

// The parsed text. Raises ParseError when the text is not JSON ("is not JSON: <parser message>") or its
// objects and arrays nest more than `maxDepth` levels ("nests objects and arrays deeper than <n> levels"; a
// top-level array is level 1), or holds a number beyond a double's range ("holds a number out of range at
// "<latest key>": <parser message>"). A parser message beyond about 240 characters is cut in the middle ("..."),
// since it echoes the token it read last: the message stays short whatever the text holds.
nlohmann::json Parse(std::string_view text, std::string_view source, int maxDepth = DataDepth);

// The value as compact JSON text for an error message, cut to about `maxLength` characters ("..." marks a
// cut); invalid UTF-8 is replaced.
std::string Excerpt(const nlohmann::json& value, std::size_t maxLength = 80);

}  // namespace Zeltra::BoundedJson
