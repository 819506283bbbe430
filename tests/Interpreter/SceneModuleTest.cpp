// Game code drives the engine's scene objects and widgets: labels, buttons with click handlers, sliders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Interpreter/ScriptException.h"
#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Scenes/SceneManager.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "Platform/Zeltra/Widgets/Text.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::ScriptException;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SceneModuleTest : public RuntimeFixture {
public:
    SceneModuleTest() {
        BindAllNativeModules();
        const auto canvas = Zeltra::GameObject::Create("Canvas");
        title = Zeltra::GameObject::Create("Title", canvas)->AddComponent<Zeltra::Text>("Title");
        button = Zeltra::GameObject::Create("Start", canvas)->AddComponent<Zeltra::Button>();
        slider = Zeltra::GameObject::Create("Volume", canvas)->AddComponent<Zeltra::Slider>();
    }

    std::string Run(const std::string& body) {
        const auto method =
            Entry("local Scene = require('Zeltra.Scene')\nfunction EntryPoint.RunGame()\n" + body + "\nend");
        try {
            method->Invoke();
        } catch (const ScriptException& error) {
            return error.Message();
        }
        return "";
    }

    Zeltra::Handle<Zeltra::Text> title;
    Zeltra::Handle<Zeltra::Button> button;
    Zeltra::Handle<Zeltra::Slider> slider;
};

TEST_F(SceneModuleTest, LabelsSlidersAndClickHandlers) {
    ASSERT_EQ(Run(R"(
        local title = Scene.Find('Canvas/Title')
        title:SetText(title:GetText() .. ' of ' .. title:Name())
        local clicks = 0
        Scene.Find('Canvas/Start'):OnClick(function()
            clicks = clicks + 1
            title:SetText('clicked ' .. clicks)
        end)
        Scene.Find('Canvas/Volume'):SetValue(0.25)
        assert(Scene.Find('Canvas/Missing') == nil)
        assert(Scene.Find('Canvas'):Find('Volume'):GetValue() == 0.25)
    )"),
              "");
    // GetText gave the initial "Title" and Name() the object's name, also "Title". No click has
    // happened yet, so the handler has not replaced this text.
    EXPECT_EQ(title->text(), "Title of Title");
    EXPECT_FLOAT_EQ(slider->value(), 0.25F);
    // These clicks come after RunGame returned, so the handler and the `clicks` variable it
    // captured must outlive that call. The count goes 0, 1, 2 and the label ends as "clicked 2".
    ASSERT_TRUE(button->Click());
    ASSERT_TRUE(button->Click());
    EXPECT_EQ(title->text(), "clicked 2");
}

TEST_F(SceneModuleTest, AFailingClickHandlerIsLoggedAndTheEngineGoesOn) {
    ASSERT_EQ(Run("Scene.Find('Canvas/Start'):OnClick(function() error('no handler today') end)"), "");
    // The click still counts as delivered: the Lua error goes to the log and does not reach the
    // C++ caller.
    EXPECT_TRUE(button->Click());
    const auto errors = log.Texts(Zeltra::LogLevel::Error);
    // Must be an ASSERT, since errors[0] below would be out of range on an empty list.
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_THAT(errors[0], HasSubstr("Game code failed in a click handler: "));
    EXPECT_THAT(errors[0], HasSubstr("no handler today"));
}

TEST_F(SceneModuleTest, MisuseRaisesLuaErrorsThatSayWhatIsWrong) {
    struct Case {
        const char* body;
        const char* error;
    };
    // The cases share one scene and run in order. The last one destroys Title, so it has to stay
    // behind the others that look Title up. Argument numbers count `self`: in title:SetText(5) the
    // object is argument 1 and the text is argument 2, while the dotted SetActive call passes {}
    // in the place of `self`.
    for (const Case c : {
             Case{"Scene.Find('Canvas/Title'):SetValue(1)", "Game object 'Title' has no slider."},
             Case{"Scene.Find('Canvas/Volume'):OnClick(print)", "Game object 'Volume' has no button."},
             Case{"Scene.Find('Canvas/Title'):SetText(5)", "Argument 2 ('text') must be a string, not number."},
             Case{"Scene.Find(nil)", "Argument 1 ('path') must be a string, not nil."},
             Case{"Scene.Find('Canvas/Start').SetActive({}, true)", "Argument 1 ('self') must be Zeltra.GameObject"},
             Case{"local t = Scene.Find('Canvas/Title')\nt:Destroy()\nt:SetText('x')",
                  "The game object has been destroyed."},
         }) {
        EXPECT_THAT(Run(c.body), HasSubstr(c.error)) << c.body;
    }
}

TEST_F(SceneModuleTest, AnAsyncFunctionAwaitsASceneLoadOfTheEngine) {
    Zeltra::SceneManager::RegisterSceneData("Level2", R"({"name": "Level2", "objects": [{"name": "Board"}]})");
    const auto method =
        Entry("local Async = require('Kelvane.Async')\nlocal Scene = require('Zeltra.Scene')\n"
              "---@return Kelvane.Async.Task\nfunction EntryPoint.RunGame()\n"
              "local load = Scene.LoadAsync('Level2')\nprint('loading from ' .. Scene.ActiveSceneName())\n"
              "Async.Await(load)\nprint('now in ' .. Scene.ActiveSceneName(), Scene.Find('Board') ~= nil)\n"
              "local ok, err = pcall(Scene.LoadAsync, 'Nowhere')\nprint(ok)\nend");
    auto awaitable = method->Invoke();
    ASSERT_TRUE(driver.RunUntil([&] { return awaitable->IsCompleted(); }, 10));
    EXPECT_NO_THROW(awaitable->Result());
    EXPECT_THAT(Printed(), ElementsAre("loading from ", "now in Level2\ttrue", "false"));
}

TEST_F(SceneModuleTest, CreatedObjectsJoinTheScene) {
    // The second argument of Create is the parent, which is what makes the path Board/Cell valid
    // below. The cell is then found although it is inactive.
    ASSERT_EQ(Run("local board = Scene.Create('Board')\nScene.Create('Cell', board):SetActive(false)"), "");
    const auto cell = Zeltra::SceneManager::GetActiveScene().Find("Board/Cell");
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->ActiveSelf());
}

}  // namespace
}  // namespace InterpreterTest
