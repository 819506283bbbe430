#pragma once

#include <cstdint>

namespace Kelvane::Core::Update {

// Stages the package scene load reports through SceneLoadCallbacks::OnStatusUpdate.
enum class SceneLoadStatus : std::int32_t {
    Loading = 0,
    Completed = 1,
    Failed = 2,
};

}  // namespace Kelvane::Core::Update
