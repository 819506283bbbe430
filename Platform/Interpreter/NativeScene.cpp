// Zeltra.Scene: the engine's scene objects and widgets.
//   Find(path)            the object at a path of the active scene ("Canvas/Title"), or nil
//   Create(name[, parent]) a new active object, top level of the active scene or the last child of parent
//   ActiveSceneName()
//   LoadAsync(name)       starts loading a registered scene in single mode; gives the task to Kelvane.Async.Await
// Objects (userdata "Zeltra.GameObject") refer to engine objects weakly; using a destroyed one raises.
//   obj:Name()  obj:SetActive(b)  obj:IsActive()  obj:Find(path)  obj:Destroy()
//   obj:GetText()  obj:SetText(s)           its label (Text)
//   obj:GetValue() obj:SetValue(v)          its slider (Slider), 0..1
//   obj:OnClick(fn)                          calls fn on each click of its button (Button); errors are logged

#include <fmt/format.h>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/LuaContext.h"
#include "Platform/Interpreter/LuaGuard.h"
#include "Platform/Interpreter/LuaUserdata.h"
#include "Platform/Interpreter/LuaTask.h"
#include "Platform/Interpreter/NativeModule.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Log/Log.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Kelvane::Interpreter {

namespace {

constexpr const char* TypeName = "Zeltra.GameObject";

using ObjectHandle = Zeltra::Handle<Zeltra::GameObject>;

ObjectHandle& Self(lua_State* L) {
    auto& object = *static_cast<ObjectHandle*>(Lua::UserdataArg(L, 1, TypeName, "self"));
    if (!object) throw InvalidOperationException("The game object has been destroyed.");
    return object;
}

template <class Widget>
Widget& WidgetOf(lua_State* L, const char* kind) {
    auto widget = Self(L)->GetComponent<Widget>();
    if (!widget) throw InvalidOperationException(fmt::format("Game object '{}' has no {}.", Self(L)->name(), kind));
    return *widget;
}

void PushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

void PushMethods(lua_State* L);

// Pushes the object, or nil for an unassigned handle.
void PushObject(lua_State* L, const ObjectHandle& object) {
    if (!object) {
        lua_pushnil(L);
        return;
    }
    Lua::PushUserdata<ObjectHandle>(L, TypeName, &PushMethods, object);
}

int Name(lua_State* L) {
    PushString(L, Self(L)->name());
    return 1;
}

int SetActive(lua_State* L) {
    const bool active = Lua::BoolArg(L, 2, "active");
    Self(L)->SetActive(active);
    return 0;
}

int IsActive(lua_State* L) {
    lua_pushboolean(L, Self(L)->ActiveInHierarchy());
    return 1;
}

int FindChild(lua_State* L) {
    const std::string path = Lua::StringArg(L, 2, "path");
    PushObject(L, Self(L)->Find(path));
    return 1;
}

int Destroy(lua_State* L) {
    Zeltra::Object::Destroy(Self(L));
    return 0;
}

int GetText(lua_State* L) {
    PushString(L, WidgetOf<Zeltra::Text>(L, "label").text());
    return 1;
}

int SetText(lua_State* L) {
    std::string text = Lua::StringArg(L, 2, "text");
    WidgetOf<Zeltra::Text>(L, "label").SetText(std::move(text));
    return 0;
}

int GetValue(lua_State* L) {
    lua_pushnumber(L, WidgetOf<Zeltra::Slider>(L, "slider").value());
    return 1;
}

int SetValue(lua_State* L) {
    const double value = Lua::NumberArg(L, 2, "value");
    WidgetOf<Zeltra::Slider>(L, "slider").SetValue(static_cast<float>(value));
    return 0;
}

// Calls the Lua function held at `ref` in protected mode; an error is logged, never raised into the engine.
void CallClickHandler(LuaContext& context, int ref) {
    try {
        context.Protected([ref](lua_State* S) {
            lua_rawgeti(S, LUA_REGISTRYINDEX, ref);
            lua_call(S, 0, 0);
        });
    } catch (const std::exception& error) {
        Zeltra::Log::Error("Game code failed in a click handler: " + MessageOf(error));
    }
}

int OnClick(lua_State* L) {
    Lua::FunctionArg(L, 2, "handler");
    Zeltra::Button& button = WidgetOf<Zeltra::Button>(L, "button");
    lua_settop(L, 2);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    LuaContext& context = LuaContext::Of(L);
    button.onClick().AddListener([&context, ref, alive = std::weak_ptr<const int>(context.lifetime)] {
        if (!alive.expired()) CallClickHandler(context, ref);
    });
    return 0;
}

void PushMethods(lua_State* L) {
    static constexpr luaL_Reg Methods[] = {
        {"Name", &Lua::Guarded<&Name>},
        {"SetActive", &Lua::Guarded<&SetActive>},
        {"IsActive", &Lua::Guarded<&IsActive>},
        {"Find", &Lua::Guarded<&FindChild>},
        {"Destroy", &Lua::Guarded<&Destroy>},
        {"GetText", &Lua::Guarded<&GetText>},
        {"SetText", &Lua::Guarded<&SetText>},
        {"GetValue", &Lua::Guarded<&GetValue>},
        {"SetValue", &Lua::Guarded<&SetValue>},
        {"OnClick", &Lua::Guarded<&OnClick>},
        {nullptr, nullptr},
    };
    luaL_newlib(L, Methods);
}

int Find(lua_State* L) {
    const std::string path = Lua::StringArg(L, 1, "path");
    PushObject(L, Zeltra::SceneManager::GetActiveScene().Find(path));
    return 1;
}

int Create(lua_State* L) {
    std::string name = Lua::StringArg(L, 1, "name");
    if (lua_isnoneornil(L, 2)) {
        PushObject(L, Zeltra::GameObject::Create(std::move(name)));
        return 1;
    }
    const auto& parent = *static_cast<ObjectHandle*>(Lua::UserdataArg(L, 2, TypeName, "parent"));
    if (!parent) throw InvalidOperationException("The parent game object has been destroyed.");
    PushObject(L, Zeltra::GameObject::Create(std::move(name), parent));
    return 1;
}

int ActiveSceneName(lua_State* L) {
    PushString(L, Zeltra::SceneManager::GetActiveScene().name());
    return 1;
}

Async::Task<> AwaitLoad(Zeltra::AsyncOperation load) { co_await load; }

int LoadAsync(lua_State* L) {
    const std::string name = Lua::StringArg(L, 1, "name");
    PushTask(L, AwaitLoad(Zeltra::SceneManager::LoadSceneAsync(name, Zeltra::LoadSceneMode::Single)));
    return 1;
}

constexpr NativeFunction Functions[] = {
    {"Find", TypeName, &Lua::Guarded<&Find>},
    {"Create", TypeName, &Lua::Guarded<&Create>},
    {"ActiveSceneName", "string", &Lua::Guarded<&ActiveSceneName>},
    {"LoadAsync", "Kelvane.Async.Task", &Lua::Guarded<&LoadAsync>},
};

}  // namespace

extern const NativeModule SceneModule{"Zeltra.Scene", Functions};

}  // namespace Kelvane::Interpreter
