// Templates cloned into the scene, and the built-in resources: text assets, templates, typed data assets.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Widgets/CanvasGroup.h"
#include "Platform/Zeltra/Objects/ComponentRegistry.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Objects/ScriptComponent.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "tests/Support/TestDriver.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "tests/Support/TempDirectory.h"

namespace Zeltra {
namespace {

// Tests that JSON templates cloned into the scene and resources loaded from files behave as their
// callers rely on. The fixture points the global resource root at a temporary directory, so a test
// first writes files there and then loads them by a path without extension. Template tests go from
// JSON to a prefab and from there to clones, and check the object tree, the timing of Awake and
// the clean-up after a failure. Resource tests separate two kinds of null result: an absent file
// gives null silently, while a malformed one also logs an error.
constexpr const char* MessageBoxTemplate = R"({
  "name": "MessageBoxTemplate",
  "components": [{"type": "CanvasGroup", "alpha": 0.5}],
  "children": [
    {"name": "Title", "components": [{"type": "Text", "text": "Title"}]},
    {"name": "Content", "children": [{"name": "Text", "components": [{"type": "Text"}]}]},
    {"name": "Buttons", "children": [
      {"name": "Ok", "components": [{"type": "Button"}],
       "children": [{"name": "Text", "components": [{"type": "Text", "text": "OK"}]}]},
      {"name": "No", "components": [{"type": "Button", "interactable": false}],
       "children": [{"name": "Text", "components": [{"type": "Text"}]}]}
    ]}
  ]
})";

// A component whose data refers to another object of its template.
class Linker : public ScriptComponent {
public:
    // Set by the registration function in SetUp, which looks up the Text by the name given in the
    // data's "target" field.
    Handle<Text> target;
    // Keeps what Awake saw at that moment. Looking at the target after Instantiate could not show
    // whether it was resolved in time.
    std::string seenInAwake;
    void Awake() override { seenInAwake = target ? target->text() : "<none>"; }
};

class PrefabResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Resources::SetRoot(resources.path());
        ComponentRegistry::Register<Linker>("Linker", [](Linker& linker, const ComponentData& data) {
            linker.target = data.FindComponent<Text>(data.String("target"));
        });
    }
    // The root is global state, so it is put back for the tests that follow. TearDown runs before
    // the fixture's members are destroyed, so the root stops naming the temporary directory while
    // that object still exists.
    void TearDown() override { Resources::SetRoot(previousRoot); }

    TestDriver driver;
    Kelvane::Testing::TempDirectory resources;
    // Initialized when the fixture is constructed, which is before SetUp changes the root, so it
    // holds the earlier value.
    std::filesystem::path previousRoot = Resources::Root();
};

TEST_F(PrefabResourcesTest, ACloneHasTheTemplatesDescendantsAndWidgets) {
    resources.Write("Prefabs/MessageBox.prefab.json", MessageBoxTemplate);
    const auto prefab = Resources::LoadPrefab("Prefabs/MessageBox");
    ASSERT_NE(prefab, nullptr);
    // The prefab is named after the last part of its path, while a clone takes the "name" field of
    // the JSON, here "MessageBoxTemplate".
    EXPECT_EQ(prefab->name(), "MessageBox");

    const auto first = Object::Instantiate(*prefab);
    const auto second = prefab->Instantiate();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name(), "MessageBoxTemplate");
    // Only top-level objects count: two clones give 2, however many descendants they have.
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 2U);
    for (const char* path : {"Title", "Content/Text", "Buttons/Ok/Text", "Buttons/No/Text"})
        EXPECT_TRUE(first->Find(path)->GetComponent<Text>()) << path;
    EXPECT_EQ(first->Find("Buttons/Ok/Text")->GetComponent<Text>()->text(), "OK");
    // The template gives "interactable" for No but not for Ok, so this checks the default and the
    // next line checks the value from the data.
    EXPECT_TRUE(first->Find("Buttons/Ok")->GetComponent<Button>()->interactable());
    EXPECT_FALSE(first->Find("Buttons/No")->GetComponent<Button>()->interactable());
    EXPECT_FLOAT_EQ(first->GetComponent<CanvasGroup>()->alpha(), 0.5F);

    // Changing one clone and reading the other shows that each has its own Text component.
    first->Find("Title")->GetComponent<Text>()->SetText("changed");
    EXPECT_EQ(second->Find("Title")->GetComponent<Text>()->text(), "Title") << "clones share nothing";
}

TEST_F(PrefabResourcesTest, ReferencesInDataResolveBeforeCreationHandlersRun) {
    // The Linker sits on the root and refers to a child listed after it. The name "Label" can be
    // found only once the whole tree exists, and "found" can be read in Awake only if the Text is
    // configured by then too.
    const auto prefab = Prefab::FromJson(R"({"name": "Root", "components": [{"type": "Linker", "target": "Label"}],
        "children": [{"name": "Label", "components": [{"type": "Text", "text": "found"}]}]})",
                                         "inline");
    const auto clone = prefab->Instantiate();
    EXPECT_EQ(clone->GetComponent<Linker>()->seenInAwake, "found");
}

TEST_F(PrefabResourcesTest, AFailedCloneLeavesNothingBehind) {
    // FromJson accepts a component type that is not registered; the error comes from Instantiate.
    // Both bad templates therefore have to be parsed outside the checks for exceptions.
    const auto unknown = Prefab::FromJson(
        R"({"name": "Root", "children": [{"name": "A", "components": [{"type": "Nope"}]}]})", "inline");
    EXPECT_THROW(unknown->Instantiate(), Kelvane::InvalidOperationException);
    const auto rejected =
        Prefab::FromJson(R"({"name": "Root", "components": [{"type": "Text", "text": 5}]})", "inline");
    try {
        rejected->Instantiate();
        // FAIL returns from the test, so it is reached only when Instantiate did not throw.
        FAIL() << "no error";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_NE(error.Message().find("the field \"text\" must be a string"), std::string::npos) << error.Message();
    }
    // Covers both failures above: a "Root" left over from either one would make the count greater
    // than 0.
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0U);
}

// "First" takes index 0, so the clone must appear at index 1.
TEST_F(PrefabResourcesTest, ACloneUnderAParentBecomesItsLastChild) {
    const auto parent = GameObject::Create("Canvas");
    GameObject::Create("First", parent);
    const auto clone = Prefab::FromJson(R"({"name": "Dialog"})", "inline")->Instantiate(parent);
    EXPECT_EQ(parent->GetChild(1), clone);
    EXPECT_EQ(clone->Parent(), parent);
}

TEST_F(PrefabResourcesTest, TextAssetsAreTheFilesBytes) {
    // The explicit length carries the string past its zero byte. Built from the pointer alone it
    // would end after "key", and the test would no longer cover binary content.
    const std::string binary("key\0\xff bytes", 10);
    resources.Write("Shadrel/StaticSecretKey.bytes", binary);
    resources.Write("Notes/readme.txt", "plain text");
    const auto key = Resources::LoadText("Shadrel/StaticSecretKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name(), "StaticSecretKey");
    EXPECT_EQ(key->text(), binary);
    EXPECT_EQ(key->bytes().size(), 10U);
    // The same kind of lookup finds a .txt file as well as a .bytes file, with no extension in the
    // path.
    EXPECT_EQ(Resources::Load<TextAsset>("Notes/readme")->text(), "plain text");
}

// A data asset that needs a "key" field. Its FromJson throws when the field is absent, and the
// test of malformed resources expects that message in the log.
class KeyConfig : public DataAsset {
public:
    // Has the same spelling as the "type" field in the asset files written below.
    static constexpr std::string_view ClassName = "KeyConfig";
    std::string key;
    void FromJson(const nlohmann::json& data, std::string_view source) {
        if (!data.contains("key")) throw Kelvane::InvalidOperationException(std::string(source) + ": no key");
        key = data.at("key").get<std::string>();
    }
};

// Accepts any data, so when loading a file as this type gives null, the cause is the type named in
// the file and not its content.
class OtherConfig : public DataAsset {
public:
    static constexpr std::string_view ClassName = "OtherConfig";
    void FromJson(const nlohmann::json&, std::string_view) {}
};

TEST_F(PrefabResourcesTest, DataAssetsLoadOnlyAsTheTypeTheirFileNames) {
    resources.Write("EncryptConfigs/KeyConfig.asset.json", R"({"type": "KeyConfig", "data": {"key": "abc"}})");
    const auto config = Resources::Load<KeyConfig>("EncryptConfigs/KeyConfig");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->key, "abc");
    EXPECT_EQ(config->typeName(), "KeyConfig");
    EXPECT_EQ(config->name(), "KeyConfig");
    EXPECT_FALSE(config->IsDestroyed());
    EXPECT_EQ(Resources::Load<OtherConfig>("EncryptConfigs/KeyConfig"), nullptr);
}

TEST_F(PrefabResourcesTest, AbsentResourcesAreNullWithoutAnyLog) {
    LogCapture log;
    // This file really exists one level above the root set below. The escaping paths would find it
    // if they were followed, so null there means the path was refused.
    resources.Write("Outside.bytes", "outside");
    std::filesystem::create_directories(resources.path() / "Inner");
    Resources::SetRoot(resources.path() / "Inner");
    EXPECT_EQ(Resources::LoadText("Missing"), nullptr);
    EXPECT_EQ(Resources::LoadText("../Outside"), nullptr) << "paths never leave the root";
    // Joining an absolute path to a directory with std::filesystem yields the absolute path alone,
    // so the root has to be enforced separately for this form.
    EXPECT_EQ(Resources::LoadText((resources.path() / "Outside").string()), nullptr);
    EXPECT_EQ(Resources::LoadText(""), nullptr);
    EXPECT_EQ(Resources::LoadPrefab("Prefabs/MessageBox"), nullptr);
    EXPECT_EQ(Resources::Load<KeyConfig>("EncryptConfigs/KeyConfig"), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

// Each file fails at a different point: no "name", incomplete JSON, no "data", and data that
// KeyConfig::FromJson rejects. The exception from that last one must end as a null result and a
// log line, not reach the caller.
TEST_F(PrefabResourcesTest, MalformedResourcesAreNullAndLogged) {
    LogCapture log;
    resources.Write("Bad/Template.prefab.json", R"({"children": []})");
    resources.Write("Bad/NotJson.asset.json", "{");
    resources.Write("Bad/NoData.asset.json", R"({"type": "KeyConfig"})");
    resources.Write("Bad/Rejected.asset.json", R"({"type": "KeyConfig", "data": {}})");
    EXPECT_EQ(Resources::LoadPrefab("Bad/Template"), nullptr);
    EXPECT_EQ(Resources::Load<KeyConfig>("Bad/NotJson"), nullptr);
    EXPECT_EQ(Resources::Load<KeyConfig>("Bad/NoData"), nullptr);
    EXPECT_EQ(Resources::Load<KeyConfig>("Bad/Rejected"), nullptr);
    const auto errors = log.Texts(LogLevel::Error);
    // Stops the test on a wrong count, because the lines below index into the list. Errors are in
    // load order, so 0 belongs to the template and 3 to the rejected config.
    ASSERT_EQ(errors.size(), 4U);
    EXPECT_NE(errors[0].find("\"name\" must be a string"), std::string::npos) << errors[0];
    EXPECT_NE(errors[3].find("no key"), std::string::npos) << errors[3];
}

TEST_F(PrefabResourcesTest, ADataAssetsTypeNamesItsClassInAnyLetterCaseAndIsToldWithoutALog) {
    resources.Write("Keys/Lower.asset.json", R"({"type": "keyconfig", "data": {"key": "abc"}})");
    resources.Write("Keys/Other.asset.json", R"({"type": "OtherConfig", "data": {}})");
    resources.Write("Keys/NotJson.asset.json", "{");
    LogCapture log;
    const auto config = Resources::Load<KeyConfig>("Keys/Lower");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->typeName(), "KeyConfig");
    EXPECT_EQ(Resources::Load<KeyConfig>("Keys/Other"), nullptr);
    EXPECT_TRUE(log.lines().empty());

    struct Case {
        const char* path;
        std::optional<std::string> type;  // nullopt: no data asset file there
    };
    for (const Case& c :
         {Case{"Keys/Lower", "keyconfig"}, Case{"Keys/Other", "OtherConfig"}, Case{"Keys/NotJson", std::nullopt},
          Case{"Keys/Missing", std::nullopt}, Case{"../Keys/Lower", std::nullopt}}) {
        EXPECT_EQ(Resources::DataAssetTypeAt(c.path), c.type) << c.path;
    }
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace Zeltra
