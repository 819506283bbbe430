// Object trees nested without bound (templates, scene data from downloaded bundles) are refused with an error
// naming their file before anything recursive sees them; trees up to the limit build.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Internal/TreeBuilder.h"
#include "Platform/Zeltra/Scenes/Prefab.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/TempDirectory.h"
#include "tests/Support/TestDriver.h"

namespace Zeltra {
namespace {

using ::testing::HasSubstr;

// `levels` objects, each the only child of the one before: {"name":"L","children":[{"name":"L",...}]}.
std::string NestedObjects(int levels) {
    // Built with loops, so 30000 levels cost the test no stack. Each level but the innermost opens
    // an object and an array, so n levels nest 2n - 1 deep in JSON: 64 levels give 127, and 65
    // give 129.
    std::string text;
    for (int i = 1; i < levels; ++i) text += R"({"name":"L","children":[)";
    text += R"({"name":"L"})";
    for (int i = 1; i < levels; ++i) text += "]}";
    return text;
}

// Wraps from the inside out: the tree so far becomes the only child of a new root. One level is
// the bare object without a children array.
nlohmann::json NestedData(int levels) {
    nlohmann::json root = {{"name", "L"}};
    for (int i = 1; i < levels; ++i) root = {{"name", "L"}, {"children", nlohmann::json::array({std::move(root)})}};
    return root;
}

// Follows first children only, which is enough for these single-file chains. A null handle has
// depth 0.
int Depth(const Handle<GameObject>& root) {
    int depth = 0;
    for (auto object = root; object; object = object->ChildCount() > 0 ? object->GetChild(0) : Handle<GameObject>()) {
        ++depth;
    }
    return depth;
}

// Points the resource root at a temporary directory for each test. The old root is read while the
// members are constructed, before SetUp changes it, and TearDown puts it back while the directory
// still exists.
class ObjectTreeDepthTest : public ::testing::Test {
protected:
    void SetUp() override { Resources::SetRoot(resources.path()); }
    void TearDown() override { Resources::SetRoot(previousRoot); }

    TestDriver driver;
    Kelvane::Testing::TempDirectory resources;
    std::filesystem::path previousRoot = Resources::Root();
};

TEST_F(ObjectTreeDepthTest, TemplateFilesNestedTooDeeplyAreRefusedNamingTheFile) {
    struct Case {
        int levels;
        const char* error;  // empty: loads
    };
    // The limit checked here counts JSON nesting, objects and arrays together. MaxDepth is 64
    // objects, or 127 JSON levels, which fits in 128; one object more makes 129 and is refused.
    const std::vector<Case> cases{
        {1, ""},
        {TreeBuilder::MaxDepth, ""},
        {TreeBuilder::MaxDepth + 1, "nests objects and arrays deeper than 128 levels"},
        {30000, "nests objects and arrays deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        LogCapture log;
        const auto file = resources.Write("Prefabs/MessageBox.prefab.json", NestedObjects(c.levels));
        const auto prefab = Resources::LoadPrefab("Prefabs/MessageBox");
        if (*c.error == '\0') {
            ASSERT_NE(prefab, nullptr);
            // Comparing the depth shows that the tree was built in full and not cut off at some
            // level.
            EXPECT_EQ(Depth(prefab->InstantiateIn(SceneManager::GetActiveScene())), c.levels);
            continue;
        }
        // For a template file the refusal is a null result and one logged error, not an exception.
        EXPECT_EQ(prefab, nullptr);
        const auto errors = log.Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_THAT(errors[0], HasSubstr("Template '" + file.string() + "' " + c.error));
        // The deepest input is about 780,000 characters long, so this fails if the message quotes
        // the data.
        EXPECT_LT(errors[0].size(), 400U);
    }
}

TEST_F(ObjectTreeDepthTest, SceneDataNestedTooDeeplyIsRefusedNamingTheScene) {
    const std::string path = "Assets/HotUpdate/Main/Scene/Game.zeltra";
    struct Case {
        int levels;
        const char* error;
    };
    // The scene's outer object and its "objects" array add two JSON levels: 63 objects give 2 +
    // 125 = 127 and pass, while 64 would already give 129.
    const std::vector<Case> cases{
        {TreeBuilder::MaxDepth - 1, ""},  // the scene's own two levels come first
        {TreeBuilder::MaxDepth + 1, "nests objects and arrays deeper than 128 levels"},
        {30000, "nests objects and arrays deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const std::string data = R"({"objects":[)" + NestedObjects(c.levels) + "]}";
        if (*c.error == '\0') {
            const auto scene = SceneManager::LoadSceneFromData("Game", data, LoadSceneMode::Single, path);
            ASSERT_EQ(scene.GetRootGameObjects().size(), 1U);
            EXPECT_EQ(Depth(scene.GetRootGameObjects().front()), c.levels);
            continue;
        }
        try {
            // The async loader must throw from the call itself, so a refused scene is never left
            // pending; without the throw the next line fails the test.
            SceneManager::LoadSceneFromDataAsync("Game", data, LoadSceneMode::Single, path);
            ADD_FAILURE() << "accepted";
        } catch (const Kelvane::InvalidOperationException& error) {
            EXPECT_EQ(error.Message(), "Scene data '" + path + "' " + c.error + ".");
        }
    }
}

TEST_F(ObjectTreeDepthTest, TreesBuiltInCodeAreLimitedByTheBuilderItself) {
    // Data built in code has no JSON text to measure, so the limit here counts objects: 64 pass
    // and 65 do not.
    EXPECT_NO_THROW(Prefab::FromData(NestedData(TreeBuilder::MaxDepth), "code"));
    try {
        Prefab::FromData(NestedData(TreeBuilder::MaxDepth + 1), "code");
        ADD_FAILURE() << "accepted";
    } catch (const Kelvane::InvalidOperationException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("Malformed object data in 'code' at "));
        // The number in this message is MaxDepth, not the 128 JSON levels used for text.
        EXPECT_THAT(error.Message(), HasSubstr(": objects nest deeper than 64 levels."));
    }
    // A template made directly from data skips the shape check; the builder still stops at the limit.
    const Prefab unchecked(NestedData(TreeBuilder::MaxDepth + 1), "unchecked");
    EXPECT_THROW(unchecked.InstantiateIn(SceneManager::GetActiveScene()), Kelvane::InvalidOperationException);
    // The builder may have created objects before it reached the limit, and the failed call must
    // take them out of the scene again.
    EXPECT_TRUE(SceneManager::GetActiveScene().GetRootGameObjects().empty()) << "nothing of it is left";
}

TEST_F(ObjectTreeDepthTest, ErrorMessagesCutLongNamesFromTheData) {
    // Names in downloaded data can have any length, and this one would fill the log if it were
    // quoted whole.
    const std::string longName(10000, 'n');
    const nlohmann::json data = {{"name", longName},
                                 {"components", nlohmann::json::array({{{"type", std::string(10000, 't')}}})}};
    try {
        Prefab::FromData(data, "long.prefab.json")->InstantiateIn(SceneManager::GetActiveScene());
        ADD_FAILURE() << "accepted";
    } catch (const Kelvane::InvalidOperationException& error) {
        // A template's clones name it by its root object's name.
        const std::string shownName = "..." + std::string(120, 'n');
        // Each of the three long names appears as "..." and 120 characters, 123 in all. Together
        // they take 369, which leaves the sentence around them room below 600.
        EXPECT_THAT(error.Message(), HasSubstr("'" + shownName + "': the component type '..." + std::string(120, 't') +
                                               "' on '" + shownName + "' is not registered"));
        EXPECT_LT(error.Message().size(), 600U) << "three cut names and the sentence";
    }
}

}  // namespace
}  // namespace Zeltra
