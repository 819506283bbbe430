#pragma once
// The state behind a Scene value.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zeltra {

class GameObject;

struct SceneState {
    std::string name;
    std::string path;
    std::uint64_t handle = 0;
    bool loaded = true;
    std::vector<std::shared_ptr<GameObject>> roots;
};

}  // namespace Zeltra
