#pragma once
// The file form of a data asset (docs/DataFormats.md): {"type": <class name>, "data": {<fields>}}.
// The one reader and writer of that form, for the built-in resources and for the tools that make the files.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Zeltra {

struct DataAssetFile {
    std::string type;
    nlohmann::json data;  // an object

    // Raises BoundedJson::ParseError naming `source` when the text is not JSON, nests deeper than
    // BoundedJson::DataDepth, or lacks the "type" string or the "data" object (its Reason() says which).
    static DataAssetFile Parse(std::string_view text, std::string_view source);

    // The file's text: indented JSON ending in a newline.
    std::string Format() const;

    // Whether "type" names the class `className`: the same name, its ASCII letters in any case.
    bool IsOfType(std::string_view className) const;
};

}  // namespace Zeltra
