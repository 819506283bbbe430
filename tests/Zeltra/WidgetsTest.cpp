// Widgets: button listeners and programmatic clicks, slider and canvas-group clamping.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Platform/Zeltra/Widgets/Button.h"
#include "Platform/Zeltra/Widgets/CanvasGroup.h"
#include "Platform/Zeltra/Objects/GameObject.h"
#include "Platform/Zeltra/Objects/Object.h"
#include "Platform/Zeltra/Widgets/Slider.h"
#include "tests/Support/TestDriver.h"

namespace Zeltra {
namespace {

// Tests how buttons deliver clicks and how slider and alpha values are limited. The fixture
// supplies one button on a top-level object, and listeners append numbers to a shared list, so the
// list shows which ones ran and in what order. Members are initialized from top to bottom, so the
// driver must stay first, and the object must come before the button that is added to it.
class WidgetsTest : public ::testing::Test {
protected:
    TestDriver driver;
    Handle<GameObject> object = GameObject::Create("Start");
    Handle<Button> button = object->AddComponent<Button>();
    std::vector<int> calls;
};

TEST_F(WidgetsTest, ListenersRunInOrderAndCanBeRemoved) {
    const auto first = button->onClick().AddListener([this] { calls.push_back(1); });
    button->onClick().AddListener([this] { calls.push_back(2); });
    // The default ListenerId stands for no listener, and removing it further down has no effect.
    EXPECT_EQ(button->onClick().AddListener({}), ListenerId{}) << "an empty function is not added";
    EXPECT_TRUE(button->Click());
    button->onClick().RemoveListener(first);
    button->onClick().RemoveListener(ListenerId{});
    EXPECT_TRUE(button->Click());
    // The first click adds 1 and 2; after the first listener is removed, the second click adds
    // only 2.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(button->onClick().ListenerCount(), 1U);
}

TEST_F(WidgetsTest, AListenerRemovedDuringAClickIsNotCalledLaterInIt) {
    ListenerId second;
    // Captures by reference because the second listener's id is assigned only after this function
    // is added; it is read at click time.
    button->onClick().AddListener([&] {
        calls.push_back(1);
        button->onClick().RemoveListener(second);
    });
    second = button->onClick().AddListener([this] { calls.push_back(2); });
    button->Click();
    button->Click();
    // In the first click the second listener is removed before its turn. In the second click the
    // same id is removed again, which must do no harm.
    EXPECT_EQ(calls, (std::vector<int>{1, 1}));
}

// Each step blocks the click in one way and undoes that before the next, so every refusal has a
// single cause.
TEST_F(WidgetsTest, ClicksAreTakenOnlyByLiveInteractableButtonsOnActiveObjects) {
    const auto parent = GameObject::Create("Canvas");
    object->SetParent(parent);
    button->onClick().AddListener([this] { calls.push_back(1); });

    object->SetActive(false);
    EXPECT_FALSE(button->Click()) << "inactive object";
    object->SetActive(true);
    parent->SetActive(false);
    EXPECT_FALSE(button->Click()) << "inactive ancestor";
    parent->SetActive(true);
    button->SetInteractable(false);
    EXPECT_FALSE(button->Click()) << "not interactable";
    button->SetInteractable(true);
    const auto group = parent->AddComponent<CanvasGroup>();
    group->SetInteractable(false);
    EXPECT_FALSE(button->Click()) << "non-interactable canvas group above";
    group->SetInteractable(true);
    EXPECT_TRUE(button->Click());
    // The four refused clicks ran no listener; only the accepted one left an entry.
    EXPECT_EQ(calls, std::vector<int>{1});

    button->onClick().AddListener([this] { Object::DestroyImmediate(object); });
    // The button is destroyed while its own click is still running, so Click must be able to
    // finish and return true without it.
    EXPECT_TRUE(button->Click()) << "a listener may destroy the button";
    EXPECT_FALSE(button);
}

// Every input goes through both setters, which must agree on the result.
TEST(WidgetValues, SliderAndAlphaStayWithinZeroAndOne) {
    TestDriver driver;
    const auto object = GameObject::Create("Bar");
    const auto slider = object->AddComponent<Slider>();
    const auto group = object->AddComponent<CanvasGroup>();
    // NaN needs its own handling: it compares false with both limits, so a plain clamp would let
    // it through instead of giving 0.
    const struct {
        float in;
        float out;
    } cases[] = {{0.25F, 0.25F},
                 {-1.0F, 0.0F},
                 {1.5F, 1.0F},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0F},
                 {std::numeric_limits<float>::infinity(), 1.0F}};
    for (const auto& c : cases) {
        slider->SetValue(c.in);
        group->SetAlpha(c.in);
        // Exact comparison works here, since 0, 0.25 and 1 are represented exactly as floats.
        EXPECT_EQ(slider->value(), c.out) << c.in;
        EXPECT_EQ(group->alpha(), c.out) << c.in;
    }
}

}  // namespace
}  // namespace Zeltra
