/*
 * Holds the map from type name to kind that tree building consults, starting with the built-in
 * widgets; later registrations go into the same map.
 */
#include "Platform/Zeltra/Objects/ComponentRegistry.h"

#include <map>

#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Widgets/CanvasGroup.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Zeltra {

namespace {

using Kinds = std::map<std::string, ComponentRegistry::Kind, std::less<>>;

// Each configure sets its fields even when the data lacks them: a "CanvasGroup" without "alpha"
// gets 1.0.
Kinds BuiltInKinds() {
    Kinds kinds;
    kinds.emplace("Text", ComponentRegistry::KindOf<Text>(
                              [](Text& text, const ComponentData& data) { text.SetText(data.String("text")); }));
    kinds.emplace("Slider", ComponentRegistry::KindOf<Slider>([](Slider& slider, const ComponentData& data) {
                      slider.SetValue(static_cast<float>(data.Number("value", 0.0)));
                  }));
    kinds.emplace("Button", ComponentRegistry::KindOf<Button>([](Button& button, const ComponentData& data) {
                      button.SetInteractable(data.Bool("interactable", true));
                  }));
    kinds.emplace("CanvasGroup",
                  ComponentRegistry::KindOf<CanvasGroup>([](CanvasGroup& group, const ComponentData& data) {
                      group.SetAlpha(static_cast<float>(data.Number("alpha", 1.0)));
                      group.SetInteractable(data.Bool("interactable", true));
                  }));
    return kinds;
}

// Created on the first call, so Register also works from another file's static initialiser.
Kinds& State() {
    static Kinds kinds = BuiltInKinds();
    return kinds;
}

}  // namespace

void ComponentRegistry::Register(std::string typeName, Kind kind) {
    // Replacing a kind assigns into the existing entry, so a pointer from Find stays valid but
    // then sees the new kind.
    State().insert_or_assign(std::move(typeName), std::move(kind));
}

bool ComponentRegistry::IsRegistered(std::string_view typeName) { return State().contains(typeName); }

// The map's std::less<> compares a string_view directly, without a temporary string. Entries are
// never erased, so the result does not dangle.
const ComponentRegistry::Kind* ComponentRegistry::Find(std::string_view typeName) {
    const auto it = State().find(typeName);
    return it == State().end() ? nullptr : &it->second;
}

}  // namespace Zeltra
