#include "Platform/Zeltra/Resources/DataAssetFile.h"

#include <algorithm>

#include "Platform/Zeltra/Files/BoundedJson.h"

namespace Zeltra {

DataAssetFile DataAssetFile::Parse(std::string_view text, std::string_view source) {
    auto parsed = BoundedJson::Parse(text, source, BoundedJson::DataDepth);
    if (!parsed.is_object()) throw BoundedJson::ParseError(source, "is not a JSON object");
    const auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string())
        throw BoundedJson::ParseError(source, "has no \"type\" string naming the asset's class");
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object())
        throw BoundedJson::ParseError(source, "has no \"data\" object holding the asset's fields");
    return {type->get<std::string>(), std::move(*data)};
}

std::string DataAssetFile::Format() const { return nlohmann::json{{"type", type}, {"data", data}}.dump(2) + "\n"; }

bool DataAssetFile::IsOfType(std::string_view className) const {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto same = [&](char a, char b) { return lower(a) == lower(b); };
    return type.size() == className.size() && std::equal(type.begin(), type.end(), className.begin(), same);
}

}  // namespace Zeltra
