// Scenes: single and additive loads with survivors, scenes from data, asynchronous loads awaited by tasks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Async/Task.h"
#include "Platform/Zeltra/Scenes/SceneLoadOperation.h"
#include "Platform/Zeltra/Objects/ComponentRegistry.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Objects/ScriptComponent.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "Platform/Zeltra/Engine/Time.h"

namespace Zeltra {
namespace {

// Tests how scenes are opened, replaced, built from data and loaded asynchronously. SetUp
// registers three small scenes whose objects carry a Marker, and each Marker appends to this list
// in Awake, so the list shows which objects woke, in what order and with what text. Synchronous
// loads take effect within the call, while asynchronous ones activate only when the driver steps a
// frame. The list is global because the markers are created by scene loads, out of a test's reach,
// so it must be cleared before each test.
std::vector<std::string> awakened;

class Marker : public ScriptComponent {
public:
    void Awake() override {
        // The whole scene is built before creation handlers run: the label is already there and configured.
        const auto label = GetGameObject()->GetComponent<Text>();
        // Gives "BootObject:Boot" for an object with a Text, and the bare object name for one
        // without.
        awakened.push_back(GetGameObject()->name() + (label ? ":" + label->text() : ""));
    }
};

class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        awakened.clear();
        ComponentRegistry::Register<Marker>("Marker");
        for (const char* name : {"Boot", "Game", "Overlay"}) {
            // The builder runs long after this loop has ended, so it owns a copy of the name.
            SceneManager::RegisterScene(name, [name = std::string(name)](Scene& scene) {
                const auto object = scene.CreateGameObject(name + "Object");
                // Marker is added before Text on purpose of the check in Awake: it finds the label
                // only if Awake waits until the builder is done.
                object->AddComponent<Marker>();
                object->AddComponent<Text>(name);
            });
        }
    }

    // Lists scenes in the order they were opened. The scene that holds surviving objects is not
    // among them, as the test of single loads shows.
    static std::vector<std::string> OpenSceneNames() {
        std::vector<std::string> names;
        for (const auto& scene : SceneManager::GetOpenScenes()) names.push_back(scene.name());
        return names;
    }

    TestDriver driver;
};

TEST_F(SceneManagerTest, SingleLoadReplacesOpenScenesButKeepsSurvivors) {
    driver.Start("Boot");
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot");
    // A handle turns false once its object is destroyed, which is how the test later tells the
    // lost object from the survivors.
    const auto bootObject = SceneManager::GetActiveScene().Find("BootObject");
    const auto survivor = GameObject::Create("Survivor");
    const auto survivorChild = GameObject::Create("Child", survivor);
    GameObject::DontDestroyOnLoad(survivorChild);  // marks the top-level ancestor
    SceneManager::LoadScene("Overlay", LoadSceneMode::Additive);
    EXPECT_EQ(OpenSceneNames(), (std::vector<std::string>{"Boot", "Overlay"}));
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot") << "additive loads do not change the active scene";

    SceneManager::LoadScene("Game");
    EXPECT_EQ(OpenSceneNames(), std::vector<std::string>{"Game"});
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Game");
    EXPECT_FALSE(bootObject);
    EXPECT_TRUE(survivor);
    EXPECT_TRUE(survivorChild);
    EXPECT_EQ(survivor->scene(), SceneManager::DontDestroyOnLoadScene());
    EXPECT_EQ(SceneManager::DontDestroyOnLoadScene().name(), "DontDestroyOnLoad");
    // One entry per object: neither the additive load nor the single load wakes an existing object
    // again.
    EXPECT_EQ(awakened, (std::vector<std::string>{"BootObject:Boot", "OverlayObject:Overlay", "GameObject:Game"}));
}

TEST_F(SceneManagerTest, ReloadingASceneRunsTheCreationHandlersOfTheNewObjects) {
    driver.Start("Boot");
    SceneManager::LoadScene("Boot");
    EXPECT_EQ(awakened, (std::vector<std::string>{"BootObject:Boot", "BootObject:Boot"}));
    // Two entries above but one root here: the old BootObject is gone, not kept beside the new
    // one.
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 1U);
}

TEST_F(SceneManagerTest, AnUnregisteredSceneIsAnArgumentError) {
    try {
        SceneManager::LoadScene("Nowhere");
        FAIL() << "no error";
    } catch (const Kelvane::ArgumentException& error) {
        EXPECT_NE(error.Message().find("'Nowhere'"), std::string::npos);
        EXPECT_EQ(error.ParamName(), "name");
    }
    // The asynchronous form reports an unknown name at the call itself, not later through the
    // operation.
    EXPECT_THROW(SceneManager::LoadSceneAsync("Nowhere"), Kelvane::ArgumentException);
}

// The builder throws after it has already created an object. The exception must reach the caller
// of LoadScene, and the scene must not stay in the open list.
TEST_F(SceneManagerTest, AFailingBuilderLeavesNoHalfBuiltScene) {
    driver.Start("Boot");
    SceneManager::RegisterScene("Broken", [](Scene& scene) {
        scene.CreateGameObject("Half");
        throw Kelvane::InvalidOperationException("broken scene");
    });
    EXPECT_THROW(SceneManager::LoadScene("Broken", LoadSceneMode::Additive), Kelvane::InvalidOperationException);
    EXPECT_EQ(OpenSceneNames(), std::vector<std::string>{"Boot"});
}

// Two top-level objects, one Marker and one inactive child; the counts and states checked below
// follow from these.
constexpr const char* GameSceneData = R"({
  "objects": [
    {"name": "Canvas", "children": [
      {"name": "Title", "components": [{"type": "Text", "text": "Welcome"}, {"type": "Marker"}]},
      {"name": "Bar", "active": false, "components": [{"type": "Slider", "value": 2.5}]}
    ]},
    {"name": "World", "scale": [2, 2, 2]}
  ]
})";

TEST_F(SceneManagerTest, ScenesBuiltFromData) {
    SceneManager::RegisterSceneData("GameData", GameSceneData);
    driver.Start("GameData");
    const auto scene = SceneManager::GetActiveScene();
    EXPECT_EQ(scene.rootCount(), 2U);
    EXPECT_EQ(scene.Find("Canvas/Title")->GetComponent<Text>()->text(), "Welcome");
    // The path lookup finds inactive objects too, otherwise there would be nothing to ask here.
    EXPECT_FALSE(scene.Find("Canvas/Bar")->ActiveSelf());
    EXPECT_EQ(scene.Find("World")->LocalScale(), (Vector3{2, 2, 2}));
    EXPECT_EQ(awakened, std::vector<std::string>{"Title:Welcome"});

    // Name and path come from the arguments, as the data itself contains neither.
    const auto loaded = SceneManager::LoadSceneFromData("Game", GameSceneData, LoadSceneMode::Single,
                                                        "Assets/HotUpdate/Main/Scene/Game.zeltra");
    EXPECT_EQ(loaded.name(), "Game");
    EXPECT_EQ(loaded.path(), "Assets/HotUpdate/Main/Scene/Game.zeltra");
}

TEST_F(SceneManagerTest, MalformedSceneDataIsRejectedUpFront) {
    // One fault per entry: invalid JSON, a top level that is not an object, "objects" that is not
    // an array, an object without a name, a component without a type, and a scale with two numbers
    // instead of three.
    const char* cases[] = {"not json",
                           "[]",
                           R"({"objects": {}})",
                           R"({"objects": [{"active": true}]})",
                           R"({"objects": [{"name": "A", "components": [{"text": "no type"}]}]})",
                           R"({"objects": [{"name": "A", "scale": [1, 2]}]})"};
    for (const char* data : cases) {
        EXPECT_THROW(SceneManager::RegisterSceneData("Bad", data), Kelvane::InvalidOperationException) << data;
    }
    // A rejected registration must leave no entry behind under that name.
    EXPECT_FALSE(SceneManager::IsSceneRegistered("Bad"));
}

// Unlike malformed data, an unregistered component type passes registration and fails only when
// the scene is loaded. The message has to name both the type and the object.
TEST_F(SceneManagerTest, AnUnknownComponentTypeFailsTheLoadAndNamesIt) {
    SceneManager::RegisterSceneData("Unknown", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})");
    try {
        SceneManager::LoadScene("Unknown");
        FAIL() << "no error";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_NE(error.Message().find("'Nope' on 'A' is not registered"), std::string::npos) << error.Message();
    }
}

// The operation is taken by value, so the coroutine keeps its own copy while suspended. The frame
// number is written through a reference, so the caller's variable must outlive the task. It is
// written only after a successful load; if the load fails, co_await throws first.
Kelvane::Async::Task<std::string> AwaitLoad(AsyncOperation operation, std::uint64_t& resumedFrame) {
    const auto scene = co_await operation;
    resumedFrame = Time::frameCount();
    co_return scene.name();
}

TEST_F(SceneManagerTest, AnAwaitedLoadCompletesInALaterFrame) {
    driver.Start("Boot");
    const auto operation = SceneManager::LoadSceneAsync("Game");
    std::uint64_t resumedFrame = 0;
    auto task = AwaitLoad(operation, resumedFrame);
    EXPECT_FALSE(task.IsCompleted());
    EXPECT_FALSE(operation.isDone());
    // A scene made by a registered builder stays at 0 until a frame is stepped, unlike a load from
    // data, which starts at 0.9.
    EXPECT_EQ(operation.progress(), 0.0F);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot");

    driver.Step();
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), "Game");
    // The awaiting coroutine resumes within the same step that activates the scene, the first
    // frame, and not one frame later.
    EXPECT_EQ(resumedFrame, 1U);
    EXPECT_TRUE(operation.isDone());
    EXPECT_EQ(operation.progress(), 1.0F);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Game");
}

TEST_F(SceneManagerTest, HeldBackActivationWaitsAtNinetyPercent) {
    driver.Start("Boot");
    auto operation = SceneManager::LoadSceneAsync("Game", LoadSceneMode::Additive);
    operation.SetAllowSceneActivation(false);
    bool completed = false;
    operation.OnCompleted([&] { completed = true; });
    // Several frames pass to show that the load stays held, with no scene of that name to be found
    // yet.
    driver.Step(3);
    EXPECT_FLOAT_EQ(operation.progress(), 0.9F);
    EXPECT_FALSE(operation.isDone());
    EXPECT_FALSE(SceneManager::GetSceneByName("Game").IsValid());

    // Allowing activation does not activate by itself; the callback and the scene follow in the
    // next step.
    operation.SetAllowSceneActivation(true);
    EXPECT_FALSE(completed) << "activation happens at a frame's update stage";
    driver.Step();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(operation.scene().isLoaded());
    EXPECT_EQ(OpenSceneNames(), (std::vector<std::string>{"Boot", "Game"}));
}

TEST_F(SceneManagerTest, ALoadFromDataIsAtNinetyPercentAtOnceAndStillActivatesInALaterFrame) {
    driver.Start("Boot");
    auto held = SceneManager::LoadSceneFromDataAsync("Held", GameSceneData, LoadSceneMode::Additive);
    held.SetAllowSceneActivation(false);
    EXPECT_FLOAT_EQ(held.progress(), 0.9F) << "the data is parsed when the load starts";
    const auto allowed = SceneManager::LoadSceneFromDataAsync("Allowed", GameSceneData, LoadSceneMode::Additive);
    EXPECT_FALSE(allowed.isDone()) << "activation happens at a frame's update stage";

    driver.Step();
    EXPECT_TRUE(allowed.isDone());
    EXPECT_TRUE(allowed.scene().isLoaded());
    EXPECT_FALSE(held.isDone());
    EXPECT_FLOAT_EQ(held.progress(), 0.9F);

    held.SetAllowSceneActivation(true);
    driver.Step();
    EXPECT_TRUE(held.isDone());
    // Scenes appear in order of activation: Held was requested first but released later, so it
    // comes last.
    EXPECT_EQ(OpenSceneNames(), (std::vector<std::string>{"Boot", "Allowed", "Held"}));
}

TEST_F(SceneManagerTest, ATaskDroppedWhileItAwaitsALoadIsNotResumed) {
    driver.Start("Boot");
    std::uint64_t frame = 0;
    const auto operation = SceneManager::LoadSceneAsync("Game");
    {
        auto task = AwaitLoad(operation, frame);
        EXPECT_FALSE(task.IsCompleted());
    }  // the coroutine frame goes with the task
    // The load itself does not depend on the task and still finishes. A resumed coroutine would
    // have written 1 into frame, so 0 shows that it was left alone.
    driver.Step();
    EXPECT_TRUE(operation.isDone());
    EXPECT_EQ(frame, 0U);
}

// The builder throws during Step, yet the exception does not come out of Step. It is raised at the
// co_await inside AwaitLoad, which does not catch it, so the task becomes faulted and Result
// throws the same type.
TEST_F(SceneManagerTest, AFailedAsyncLoadRaisesInTheAwaiter) {
    driver.Start("Boot");
    SceneManager::RegisterScene("Broken", [](Scene&) { throw Kelvane::IOException("scene file damaged"); });
    std::uint64_t frame = 0;
    auto task = AwaitLoad(SceneManager::LoadSceneAsync("Broken"), frame);
    driver.Step();
    ASSERT_TRUE(task.IsFaulted());
    EXPECT_THROW(task.Result(), Kelvane::IOException);
}

TEST_F(SceneManagerTest, UnloadingTheLastSceneLeavesAnEmptyActiveScene) {
    driver.Start("Boot");
    SceneManager::UnloadScene(SceneManager::GetActiveScene());
    // There is still one scene, with an empty name, so code that asks for the active scene gets
    // one even after the last unload.
    EXPECT_EQ(SceneManager::sceneCount(), 1U);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "");
    EXPECT_THROW(SceneManager::UnloadScene(Scene()), Kelvane::ArgumentException);
}

}  // namespace
}  // namespace Zeltra
