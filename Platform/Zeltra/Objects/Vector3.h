#pragma once
// A three-component float vector (local scale of game objects).

namespace Zeltra {

struct Vector3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;

    static constexpr Vector3 one() noexcept { return {1.0F, 1.0F, 1.0F}; }

    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

}  // namespace Zeltra
