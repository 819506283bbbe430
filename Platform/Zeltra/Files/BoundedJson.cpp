#include "Platform/Zeltra/Files/BoundedJson.h"

#include <vector>

#include <fmt/format.h>

namespace Zeltra::BoundedJson {

namespace {

struct TooDeep {};

// The parser's message with its middle cut out past a few hundred characters: it echoes the whole token it read
// last ("last read: '...'"), with control characters spelled out as eight, so it can be many times longer than
// the text. The start says what and where, the end shows where the token stopped.
std::string ParserMessage(std::string_view message) { return Kelvane::ShownInMessage(message, 200, 40); }

}  // namespace

ParseError::ParseError(std::string_view source, std::string reason)
    : InvalidOperationException(fmt::format("'{}' {}", source, reason)), _reason(std::move(reason)) {}

nlohmann::json Parse(std::string_view text, std::string_view source, int maxDepth) {
    // The callback sees each object or array start at the depth of its parent, before it is built; it also
    // keeps the latest key, which names the place of a number too large for a double.
    std::string lastKey;
    const auto limit = [maxDepth, &lastKey](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= maxDepth)
            throw TooDeep{};
        if (event == nlohmann::json::parse_event_t::key && parsed.is_string()) lastKey = parsed.get<std::string>();
        return true;
    };
    try {
        return nlohmann::json::parse(text, limit);
    } catch (const TooDeep&) {
        throw ParseError(source, fmt::format("nests objects and arrays deeper than {} levels", maxDepth));
    } catch (const nlohmann::json::out_of_range& error) {
        // A number too large for any number type.
        throw ParseError(source, fmt::format("holds a number out of range at {}: {}",
                                             lastKey.empty() ? "the top" : Excerpt(nlohmann::json(lastKey)),
                                             ParserMessage(error.what())));
    } catch (const nlohmann::json::exception& error) {
        throw ParseError(source, fmt::format("is not JSON: {}", ParserMessage(error.what())));
    }
}

std::string Excerpt(const nlohmann::json& value, std::size_t maxLength) {
    // Written without recursion and only as far as it is shown, so any value, however deep or large, is safe.
    using Json = nlohmann::json;
    const auto compact = [](const Json& scalar) { return scalar.dump(-1, ' ', false, Json::error_handler_t::replace); };
    struct Frame {
        const Json* container;
        Json::const_iterator next;
        bool first;
    };
    std::vector<Frame> open;
    std::string text;
    const auto emit = [&](const Json& item) {
        if (item.is_structured()) {
            text += item.is_object() ? '{' : '[';
            open.push_back({&item, item.cbegin(), true});
        } else if (item.is_string()) {
            text += compact(Json(item.get_ref<const std::string&>().substr(0, maxLength + 1)));
        } else {
            text += compact(item);
        }
    };
    emit(value);
    while (!open.empty() && text.size() <= maxLength) {
        Frame& frame = open.back();
        if (frame.next == frame.container->cend()) {
            text += frame.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!frame.first) text += ',';
        frame.first = false;
        const auto item = frame.next++;
        if (frame.container->is_object()) text += compact(Json(item.key())) + ':';
        emit(*item);
    }
    if (text.size() <= maxLength && open.empty()) return text;
    return text.size() > maxLength ? Kelvane::ShownInMessage(text, maxLength, 0) : text + "...";
}

}  // namespace Zeltra::BoundedJson
