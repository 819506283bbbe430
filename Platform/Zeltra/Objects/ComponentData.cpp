/*
 * Reads typed fields of a component's JSON with fallbacks, and resolves object paths against the
 * template root or the scene.
 */
#include "Platform/Zeltra/Objects/ComponentData.h"

#include "Platform/Errors/Exceptions.h"

namespace Zeltra {

namespace {

// A field present as null counts as absent, so the caller uses its fallback and raises no type
// error.
const nlohmann::json* Field(const nlohmann::json& data, std::string_view key) {
    const auto it = data.find(key);
    return it == data.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void WrongType(std::string_view key, const char* expected) {
    throw Kelvane::InvalidOperationException("the field \"" + std::string(key) + "\" must be " + expected);
}

}  // namespace

Handle<GameObject> ComponentData::FindObject(std::string_view path) const {
    // Being assigned, not being alive, selects template mode: with a destroyed root, a path finds
    // nothing and is not tried on the scene instead.
    if (_root.IsAssigned()) {
        if (path.empty()) return _root;
        return _root ? _root->Find(path) : Handle<GameObject>();
    }
    return _scene.Find(path);
}

std::string ComponentData::String(std::string_view key, std::string_view fallback) const {
    const auto* field = Field(_data, key);
    if (field == nullptr) return std::string(fallback);
    if (!field->is_string()) WrongType(key, "a string");
    return field->get<std::string>();
}

double ComponentData::Number(std::string_view key, double fallback) const {
    const auto* field = Field(_data, key);
    if (field == nullptr) return fallback;
    // Integers pass too, so 1 is read as 1.0.
    if (!field->is_number()) WrongType(key, "a number");
    return field->get<double>();
}

bool ComponentData::Bool(std::string_view key, bool fallback) const {
    const auto* field = Field(_data, key);
    if (field == nullptr) return fallback;
    if (!field->is_boolean()) WrongType(key, "true or false");
    return field->get<bool>();
}

}  // namespace Zeltra
