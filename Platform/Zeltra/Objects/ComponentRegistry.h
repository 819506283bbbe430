#pragma once
// Component kinds that templates and scene data may name, by type name.
//
// The widgets are built in: "Text" {"text"}, "Slider" {"value"}, "Button" {"interactable"},
// "CanvasGroup" {"alpha", "interactable"}. The application registers its own kinds, e.g.
//   ComponentRegistry::Register<Bootstrap>("Bootstrap", [](Bootstrap& b, const ComponentData& d) { ... });
// Creation is two-phased: every component of a tree is created first, then each is configured from its data
// (so configurations can look up the other objects and components of the tree), then the creation handlers run.

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Platform/Zeltra/Objects/Component.h"
#include "Platform/Zeltra/Objects/ComponentData.h"
#include "Platform/Zeltra/Objects/GameObject.h"

namespace Zeltra {

class ComponentRegistry {
public:
    struct Kind {
        std::function<Handle<Component>(GameObject&)> create;
        // Empty: the data has nothing to configure.
        std::function<void(Component&, const ComponentData&)> configure;
    };

    ComponentRegistry() = delete;

    // Registers (or replaces) a kind. T must be default-constructible.
    template <class T>
    static void Register(std::string typeName, std::function<void(T&, const ComponentData&)> configure = {}) {
        Register(std::move(typeName), KindOf<T>(std::move(configure)));
    }
    static void Register(std::string typeName, Kind kind);
    static bool IsRegistered(std::string_view typeName);
    // Nullptr for an unknown kind.
    static const Kind* Find(std::string_view typeName);

    template <class T>
    static Kind KindOf(std::function<void(T&, const ComponentData&)> configure) {
        static_assert(std::is_base_of_v<Component, T>, "ComponentRegistry: T must be a Component");
        Kind kind{[](GameObject& object) { return Handle<Component>(object.AddComponent<T>()); }, {}};
        if (configure) {
            kind.configure = [configure = std::move(configure)](Component& component, const ComponentData& data) {
                configure(static_cast<T&>(component), data);
            };
        }
        return kind;
    }
};

}  // namespace Zeltra
