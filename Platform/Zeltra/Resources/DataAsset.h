#pragma once
// Base of typed data assets read from JSON (key configurations).
//
// A concrete type T names itself with `static constexpr std::string_view ClassName` and reads its fields in
// `void FromJson(const nlohmann::json& data, std::string_view source)`, raising an error for malformed data.
// Resources::Load<T> reads "<root>/<path>.asset.json" = {"type": ClassName, "data": {...}}.

#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Zeltra/Objects/Object.h"

namespace Zeltra {

class DataAsset : public Object {
public:
    // The type name recorded in the asset's file.
    const std::string& typeName() const noexcept { return _typeName; }

protected:
    DataAsset() = default;

private:
    friend class Resources;
    std::string _typeName;
};

template <class T>
concept DataAssetType = std::derived_from<T, DataAsset> && std::default_initializable<T> &&
    requires(T asset, const nlohmann::json& data, std::string_view source) {
    { T::ClassName } -> std::convertible_to<std::string_view>;
    asset.FromJson(data, source);
};

}  // namespace Zeltra
