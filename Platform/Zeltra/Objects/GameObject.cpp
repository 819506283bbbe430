/*
 * Keeps the game object tree: an object is owned by its parent's child list or by its scene's root
 * list, while the links upward are weak. Create, SetParent and DontDestroyOnLoad place objects in
 * these lists and must keep list, parent link and scene link in step. Components are activated
 * when attached to an active object or when their object becomes active, but not while a
 * SceneBuild is in progress. Destruction runs through components, then children, and last takes
 * the object out of its owner's list.
 */
#include "Platform/Zeltra/Objects/GameObject.h"

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Internal/DestroyQueue.h"
#include "Platform/Zeltra/Internal/SceneBuild.h"
#include "Platform/Zeltra/Internal/SceneState.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"

namespace Zeltra {

namespace {

// Matches by address and returns the list's reference, or null if the item is not listed. A caller
// that drops the result needs another reference to keep the item alive.
template <class T>
std::shared_ptr<T> TakeFrom(std::vector<std::shared_ptr<T>>& list, const T& item) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.get() == &item; });
    if (it == list.end()) return nullptr;
    auto taken = std::move(*it);
    list.erase(it);
    return taken;
}

}  // namespace

std::shared_ptr<SceneState> GameObject::SceneForNewObject() {
    if (auto building = SceneBuild::TargetScene()) return building;
    return SceneManager::ActiveSceneState();
}

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

Handle<GameObject> GameObject::Create(std::string name) { return Create(std::move(name), Handle<GameObject>()); }

Handle<GameObject> GameObject::Create(std::string name, const Handle<GameObject>& parent) {
    // Assigned but false means a destroyed parent; an unassigned handle asks for a top-level
    // object.
    if (parent.IsAssigned() && !parent)
        throw Kelvane::InvalidOperationException("Cannot create '" + name + "' under a destroyed parent.");
    auto object = std::make_shared<GameObject>(std::move(name));
    if (const auto owner = parent.Lock()) {
        object->_parent = owner;
        object->SetSceneRecursive(owner->_scene.lock());
        owner->_children.push_back(object);
    } else {
        const auto scene = SceneForNewObject();
        object->_scene = scene;
        scene->roots.push_back(object);
    }
    return Handle<GameObject>(object);
}

// Setting the current value again does nothing. Switching off calls no handler, and each switch
// back on activates the components anew, provided the ancestors are active too.
void GameObject::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    if (active) ActivateComponents();
}

// One inactive or destroyed object on the way up to the root is enough for false.
bool GameObject::ActiveInHierarchy() const noexcept {
    for (const GameObject* object = this; object != nullptr;) {
        if (!object->_activeSelf || object->IsDestroyed()) return false;
        const auto parent = object->_parent.lock();
        object = parent.get();
    }
    return true;
}

Handle<GameObject> GameObject::Parent() const { return Handle<GameObject>(_parent.lock()); }

std::vector<Handle<GameObject>> GameObject::Children() const { return {_children.begin(), _children.end()}; }

Handle<GameObject> GameObject::GetChild(std::size_t index) const {
    if (index >= _children.size())
        throw Kelvane::ArgumentOutOfRangeException("Child index " + std::to_string(index) + " is out of range: '" +
                                                       name() + "' has " + std::to_string(_children.size()) +
                                                       " children.",
                                                   "index");
    return Handle<GameObject>(_children[index]);
}

// The checks that can refuse the move come before the first change, so a refused move leaves the
// tree as it was.
void GameObject::SetParent(const Handle<GameObject>& parent) {
    if (IsDestroyed())
        throw Kelvane::InvalidOperationException("Cannot re-parent the destroyed object '" + name() + "'.");
    const auto newParent = parent.Lock();
    if (parent.IsAssigned() && !newParent)
        throw Kelvane::InvalidOperationException("Cannot make '" + name() + "' a child of a destroyed object.");
    // With A above B above C, moving A under C is refused because the walk up from C reaches A; a
    // cycle would make the upward walks endless.
    if (newParent && newParent->IsOrDescendsFrom(*this))
        throw Kelvane::InvalidOperationException(
            "Cannot make '" + name() + "' a child of itself or of its descendant '" + newParent->name() + "'.");
    // Keeps the place among the siblings. An unassigned parent does not return here: an object
    // already at top level moves to the end of the root list.
    if (newParent == _parent.lock() && newParent) return;

    // Keeps the object alive between the lists, as the reference TakeFrom returns is dropped at
    // once.
    auto self = Self();
    auto scene = _scene.lock();
    if (const auto oldParent = _parent.lock()) {
        TakeFrom(oldParent->_children, *this);
    } else if (scene) {
        TakeFrom(scene->roots, *this);
    }
    if (newParent) {
        _parent = newParent;
        SetSceneRecursive(newParent->_scene.lock());
        newParent->_children.push_back(std::move(self));
    } else {
        _parent.reset();
        // The object stays in its scene when that is still loaded; otherwise it goes where a new
        // object would.
        if (!scene || !scene->loaded) scene = SceneForNewObject();
        SetSceneRecursive(scene);
        scene->roots.push_back(std::move(self));
    }
    // The new ancestors may be active where an old one was not. This also runs when the object was
    // active before, so its handlers can be called again.
    ActivateComponents();
}

Scene GameObject::scene() const { return Scene(_scene.lock()); }

// "Panel/Title" looks for "Panel" among the children, then for "Title" among the children of that
// match. The first live match is taken without going back: with two children named "Panel", only
// the first is searched. Inactive objects are found as well.
Handle<GameObject> GameObject::Find(std::string_view relativePath) const {
    const GameObject* current = this;
    std::shared_ptr<GameObject> found;
    while (true) {
        const auto slash = relativePath.find('/');
        const auto segment = relativePath.substr(0, slash);
        // Covers an empty path as well as a leading, doubled or trailing slash.
        if (segment.empty()) return {};
        const auto& children = current->_children;
        const auto it = std::find_if(children.begin(), children.end(), [&](const auto& child) {
            return child->name() == segment && !child->IsDestroyed();
        });
        if (it == children.end()) return {};
        found = *it;
        current = found.get();
        if (slash == std::string_view::npos) return Handle<GameObject>(found);
        relativePath.remove_prefix(slash + 1);
    }
}

// Moves the whole tree from its topmost object, since a child shares the scene of its root.
void GameObject::DontDestroyOnLoad(const Handle<GameObject>& object) {
    auto root = object.Lock();
    if (!root) return;
    while (auto parent = root->_parent.lock()) root = std::move(parent);
    const auto survivors = SceneManager::SurvivorsState();
    const auto scene = root->_scene.lock();
    // Already moved; going on would only shift the root to the end of the list.
    if (scene == survivors) return;
    if (scene) TakeFrom(scene->roots, *root);
    root->SetSceneRecursive(survivors);
    survivors->roots.push_back(root);
}

void GameObject::DestroyNow() {
    if (IsDestroyed()) return;
    Object::DestroyNow();
    // Iterates over copies, because a destroyed component or child removes itself from the member
    // list through Detach or TakeFrom. Components go in reverse order of attachment.
    const auto components = _components;
    for (auto it = components.rbegin(); it != components.rend(); ++it) DestroyQueue::DestroyNow(**it);
    const auto children = _children;
    for (const auto& child : children) DestroyQueue::DestroyNow(*child);
    if (const auto parent = _parent.lock()) {
        // The list's reference is handed to the queue, not dropped here, while this method still
        // runs on the object.
        if (auto self = TakeFrom(parent->_children, *this)) DestroyQueue::Retire(std::move(self));
    } else if (const auto scene = _scene.lock()) {
        if (auto self = TakeFrom(scene->roots, *this)) DestroyQueue::Retire(std::move(self));
    }
}

void GameObject::Attach(const std::shared_ptr<Component>& component) {
    if (IsDestroyed())
        throw Kelvane::InvalidOperationException("Cannot add a component to the destroyed object '" + name() + "'.");
    // Set before any activation, so that the creation handler can already reach its game object.
    component->_gameObject = Self();
    _components.push_back(component);
    if (SceneBuild::InProgress()) {
        SceneBuild::AddPending(component);
    } else if (ActiveInHierarchy()) {
        Activate(*component);
    }
}

void GameObject::Detach(const Component& component) {
    if (auto taken = TakeFrom(_components, component)) DestroyQueue::Retire(std::move(taken));
}

// Activates this object's components before its children's. Each child repeats the opening test,
// so an inactive child leaves out its whole subtree.
void GameObject::ActivateComponents() {
    if (SceneBuild::InProgress() || !ActiveInHierarchy()) return;
    const auto self = Self();  // creation handlers may destroy this object
    // A handler may add or remove components. One it adds is activated by Attach, and the copy
    // keeps it from being activated a second time here.
    const auto components = _components;
    for (const auto& component : components) {
        // Tested anew for each component, since the previous handler may have deactivated or
        // destroyed this object or an ancestor.
        if (!ActiveInHierarchy()) return;
        if (!component->IsDestroyed()) Activate(*component);
    }
    const auto children = _children;
    for (const auto& child : children) child->ActivateComponents();
}

// OnActivated is private to Component and callable here because GameObject is its friend.
void GameObject::Activate(Component& component) { component.OnActivated(); }

// Each object stores its own scene link, so a move has to reach all descendants.
void GameObject::SetSceneRecursive(const std::shared_ptr<SceneState>& scene) {
    _scene = scene;
    for (const auto& child : _children) child->SetSceneRecursive(scene);
}

// Needs an object already owned by a shared_ptr, as Create makes it; it cannot be used in the
// constructor.
std::shared_ptr<GameObject> GameObject::Self() { return std::static_pointer_cast<GameObject>(shared_from_this()); }

// An object counts as descending from itself, which lets SetParent refuse both cases with one
// test.
bool GameObject::IsOrDescendsFrom(const GameObject& other) const {
    for (const GameObject* object = this; object != nullptr;) {
        if (object == &other) return true;
        const auto parent = object->_parent.lock();
        object = parent.get();
    }
    return false;
}

}  // namespace Zeltra
