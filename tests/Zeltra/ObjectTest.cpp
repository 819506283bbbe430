// Liveness of engine objects, deferred and immediate destroys, hierarchy and find-by-path, creation handlers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Objects/ScriptComponent.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Widgets/Text.h"

namespace Zeltra {
namespace {

// Shared by the components below, which append to it in call order; the fixture empties it before
// each test.
std::vector<std::string> events;

// Writes its tag with each lifecycle call, so a test can compare both the order of calls and which
// component received them.
class Recorder : public ScriptComponent {
public:
    explicit Recorder(std::string name = "r") : tag(std::move(name)) {}
    void Awake() override { events.push_back(tag + ".Awake"); }
    void Update() override { events.push_back(tag + ".Update"); }
    void OnDestroy() override { events.push_back(tag + ".OnDestroy"); }
    std::string tag;
};

// Each test gets its own driver. Play mode is off until a test calls Start, and that decides
// whether Destroy acts at once or waits.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
    TestDriver driver;
};

TEST_F(ObjectTest, HandleStatesFromUnassignedToDestroyed) {
    Handle<GameObject> none;
    EXPECT_FALSE(none.IsAssigned());
    EXPECT_FALSE(none);
    // Going through an empty handle throws instead of dereferencing null.
    EXPECT_THROW(none->name(), Kelvane::InvalidOperationException);

    const auto object = GameObject::Create("Box");
    const auto text = object->AddComponent<Text>("hi");
    EXPECT_TRUE(object.IsAssigned());
    EXPECT_TRUE(object);
    EXPECT_EQ(text->GetGameObject(), object);

    Object::Destroy(object);  // not playing: immediate
    // A destroyed object's handle is still assigned but tests false, which sets it apart from a
    // handle that never had an object. Code that needs a live object must test the handle itself,
    // not IsAssigned.
    EXPECT_TRUE(object.IsAssigned());
    EXPECT_FALSE(object);
    // Destroying the object takes its components along, so their handles go dead too.
    EXPECT_FALSE(text);
    EXPECT_EQ(object.Get(), nullptr);
    EXPECT_THROW(object->name(), Kelvane::InvalidOperationException);
    EXPECT_THROW(*text, Kelvane::InvalidOperationException);
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0U);
}

TEST_F(ObjectTest, DestroyWhilePlayingWaitsForTheEndOfTheFrame) {
    driver.Start();
    const auto object = GameObject::Create("Box");
    const auto child = GameObject::Create("Child", object);
    Object::Destroy(object);
    EXPECT_TRUE(object) << "deferred while playing";
    EXPECT_TRUE(object->Find("Child"));
    // The frame's end carries out the pending destroy, for the child as well as for the object.
    driver.Step();
    EXPECT_FALSE(object);
    EXPECT_FALSE(child);
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0U);
}

TEST_F(ObjectTest, DestroyImmediateWhilePlayingAndDestroyingAComponentOnly) {
    driver.Start();
    const auto object = GameObject::Create("Box");
    const auto first = object->AddComponent<Recorder>("a");
    const auto second = object->AddComponent<Recorder>("b");
    Object::DestroyImmediate(first);
    EXPECT_FALSE(first);
    EXPECT_TRUE(object);
    // With the first Recorder gone, the lookup by type moves on to the second.
    EXPECT_EQ(object->GetComponent<Recorder>(), second);
    EXPECT_EQ(object->ComponentCount(), 1U);
    // There is no "b.OnDestroy": removing one component leaves its sibling alone.
    EXPECT_EQ(events, (std::vector<std::string>{"a.Awake", "b.Awake", "a.OnDestroy"}));
}

TEST_F(ObjectTest, HandlesCompareByObjectAcrossTypes) {
    const auto object = GameObject::Create("Box");
    const auto recorder = object->AddComponent<Recorder>();
    const Handle<Component> asComponent = recorder;
    EXPECT_EQ(asComponent, recorder);
    EXPECT_EQ(asComponent.As<Recorder>(), recorder);
    // A cast to a type the component does not have gives an unassigned handle, not an exception.
    EXPECT_FALSE(asComponent.As<Text>().IsAssigned());
    EXPECT_FALSE(Handle<GameObject>() == object);
    // A handle made from the raw pointer equals the first one, so comparison goes by the object
    // and not by where the handle came from.
    EXPECT_EQ(Handle<Recorder>(recorder.Get()), recorder);
}

TEST_F(ObjectTest, FindFollowsSlashSeparatedChildNames) {
    const auto root = GameObject::Create("MessageBox");
    const auto buttons = GameObject::Create("Buttons", root);
    const auto ok = GameObject::Create("Ok", buttons);
    const auto okText = GameObject::Create("Text", ok);
    GameObject::Create("No", buttons)->SetActive(false);
    // A second object named "Text" in another branch, which "Buttons/Ok/Text" must not return.
    GameObject::Create("Text", GameObject::Create("Content", root));

    struct Case {
        const char* path;
        Handle<GameObject> expected;
    };
    // The path is matched name by name from the children down. An empty name matches nothing, so a
    // leading, trailing or doubled slash fails the whole search: "Buttons//Ok" stops at the empty
    // name between the slashes.
    const Case cases[] = {
        {"Buttons", buttons},
        {"Buttons/Ok", ok},
        {"Buttons/Ok/Text", okText},
        {"Buttons/Missing", {}},
        {"", {}},
        {"Buttons/", {}},
        {"/Buttons", {}},
        {"Buttons//Ok", {}},
        {"Ok", {}},  // only direct children at each step
    };
    for (const auto& c : cases) EXPECT_EQ(root->Find(c.path), c.expected) << c.path;
    EXPECT_TRUE(root->Find("Buttons/No")) << "inactive descendants are found";
    EXPECT_TRUE(root->Find("Content/Text"));
    // A scene path starts with the root's own name, while a path given to an object starts at its
    // children.
    EXPECT_EQ(SceneManager::GetActiveScene().Find("MessageBox/Buttons/Ok"), ok);
}

TEST_F(ObjectTest, ActiveInHierarchyFollowsAncestors) {
    const auto root = GameObject::Create("Root");
    const auto child = GameObject::Create("Child", root);
    root->SetActive(false);
    // Switching off the parent leaves the child's own flag as it was; only the combined state
    // changes, and it comes back with the parent.
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());
    root->SetActive(true);
    EXPECT_TRUE(child->ActiveInHierarchy());
}

TEST_F(ObjectTest, SetParentMovesAndRejectsCycles) {
    const auto a = GameObject::Create("A");
    const auto b = GameObject::Create("B");
    const auto c = GameObject::Create("C", b);
    // C moves along below B, so the two roots A and B become one.
    b->SetParent(a);
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(a->Find("B/C"), c);
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 1U);
    // The tree is now A, B, C from the top down, so putting A below C would close a loop.
    EXPECT_THROW(a->SetParent(c), Kelvane::InvalidOperationException);
    EXPECT_THROW(a->SetParent(a), Kelvane::InvalidOperationException);
    // An empty handle as parent makes the object a root again.
    b->SetParent({});
    EXPECT_FALSE(b->Parent().IsAssigned());
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 2U);
    EXPECT_THROW(a->GetChild(0), Kelvane::ArgumentOutOfRangeException);
}

TEST_F(ObjectTest, AwakeRunsOnceWhenTheObjectIsFirstActive) {
    const auto live = GameObject::Create("Live");
    live->AddComponent<Recorder>("live");
    const auto hidden = GameObject::Create("Hidden");
    // The object must be inactive before the component is added, or Awake would run inside
    // AddComponent.
    hidden->SetActive(false);
    hidden->AddComponent<Recorder>("hidden");
    EXPECT_EQ(events, std::vector<std::string>{"live.Awake"});
    hidden->SetActive(true);
    hidden->SetActive(false);
    // The second activation adds no event, since Awake has already run for this component.
    hidden->SetActive(true);
    EXPECT_EQ(events, (std::vector<std::string>{"live.Awake", "hidden.Awake"}));
}

// Of the three steps only the first finds the component enabled and its object active, so one
// Update is recorded. In the second the component is off, in the third its object is.
TEST_F(ObjectTest, UpdateRunsForActiveEnabledComponents) {
    driver.Start();
    const auto object = GameObject::Create("Box");
    const auto recorder = object->AddComponent<Recorder>("u");
    driver.Step();
    recorder->SetEnabled(false);
    driver.Step();
    recorder->SetEnabled(true);
    object->SetActive(false);
    driver.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"u.Awake", "u.Update"}));
}

class Throwing : public ScriptComponent {
public:
    void Awake() override { throw Kelvane::InvalidOperationException("awake failed"); }
};

TEST_F(ObjectTest, AnErrorInAwakeIsLoggedAndTheObjectStays) {
    LogCapture log;
    const auto object = GameObject::Create("Box");
    const auto component = object->AddComponent<Throwing>();
    // The exception does not leave AddComponent, and the component stays alive although its Awake
    // did not finish.
    EXPECT_TRUE(component);
    const auto errors = log.Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_NE(errors[0].find("InvalidOperationException: awake failed"), std::string::npos) << errors[0];
}

class SelfDestroying : public ScriptComponent {
public:
    void Update() override {
        // The component's own object is destroyed while its method is still running, so its memory
        // has to last until Update returns.
        Object::DestroyImmediate(GetGameObject());
        events.push_back(IsDestroyed() ? "gone" : "alive");  // still safe to touch this
    }
};

TEST_F(ObjectTest, AComponentMayDestroyItsObjectFromItsOwnUpdate) {
    driver.Start();
    GameObject::Create("Box")->AddComponent<SelfDestroying>();
    // The second frame would add another "gone" if the destroyed component were still called.
    driver.Step(2);
    EXPECT_EQ(events, std::vector<std::string>{"gone"});
}

TEST_F(ObjectTest, FindObjectOfTypeSearchesOpenScenesAndSurvivors) {
    EXPECT_FALSE(Object::FindObjectOfType<Recorder>().IsAssigned());
    const auto survivor = GameObject::Create("Survivor");
    const auto recorder = survivor->AddComponent<Recorder>();
    // This moves the object out of the active scene, so the search has to cover the survivors too.
    GameObject::DontDestroyOnLoad(survivor);
    EXPECT_EQ(Object::FindObjectOfType<Recorder>(), recorder);
    survivor->SetActive(false);
    // Objects that are switched off are skipped unless the argument asks for them.
    EXPECT_FALSE(Object::FindObjectOfType<Recorder>().IsAssigned());
    EXPECT_EQ(Object::FindObjectOfType<Recorder>(true), recorder);
}

}  // namespace
}  // namespace Zeltra
