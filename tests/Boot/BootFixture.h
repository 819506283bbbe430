#pragma once
// A real boot scene (the launcher's own) with real dialogs, its stages replaced by doubles, and a game code
// image signed with a key pair made for the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/BootScene.h"
#include "tests/Support/LogCapture.h"
#include "Platform/Zeltra/Resources/Resources.h"
#include "tests/Support/TestDriver.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/CodeSignature.h"
#include "Runtime/Misc/MessageBox.h"
#include "tests/Boot/FakeBootStages.h"
#include "tests/MessageBox/ShownDialogs.h"

namespace BootTest {

using Kelvane::Core::Bootstrap;
using Kelvane::Core::CodeSignature;
using Kelvane::Core::Misc::MessageBox;

inline std::filesystem::path AppResources() {
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "App" / "Resources";
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

constexpr const char* ImageLocation = "Assets/HotUpdate/Compiled/HotUpdate.Code.dll.bytes";
constexpr const char* SignatureLocation = "Assets/HotUpdate/Compiled/HotUpdate.Code.dll.sig.bytes";

class BootFixture : public ::testing::Test {
public:
    BootFixture() { Reset(); }

    // A fresh engine, fresh doubles, a signed game code image in the package and the boot scene registered.
    void Reset() {
        DisposeDialogs();
        Zeltra::TestDriver::ResetEngineState();
        Zeltra::Resources::SetRoot(AppResources());
        MessageBox::ReleaseTemplate();
        stages = std::make_shared<FakeBootStages>();
        Bootstrap::SetStages(stages);
        RepairPackage();
        stages->screen = [] { return Label(&Bootstrap::updateStatusText); };
        Kelvane::App::BootScene::Register([this](Bootstrap& bootstrap) {
            bootstrap.codeSigningPublicKey = keys.publicKeyBase64;
            if (configure) configure(bootstrap);
        });
        log.Clear();
    }

    void RepairPackage() {
        stages->packageTexts[ImageLocation] = image;
        stages->packageTexts[SignatureLocation] = CodeSignature::Sign(image, keys.privateKeyPem);
    }
    ~BootFixture() override {
        DisposeDialogs();
        Bootstrap::SetStages(nullptr);
    }

    // Cancelling a pending dialog resumes the start sequence, which may show one more before it ends.
    static void DisposeDialogs() {
        int round = 0;
        do {
            MessageBox::Dispose();
        } while (MessageBox::ActiveCount() > 0 && ++round < 8);
    }

    void StartAndPress() {
        driver.Start(Kelvane::App::BootScene::Name);
        ASSERT_TRUE(Boot().startButton->Click());
    }

    static Bootstrap& Boot() { return *Bootstrap::Instance(); }

    // The text of one of the live boot component's labels, or "<gone>".
    static std::string Label(Zeltra::Handle<Zeltra::Text> Bootstrap::*label) {
        const auto boot = Bootstrap::Instance();
        return boot && (boot.Get()->*label) ? (boot.Get()->*label)->text() : "<gone>";
    }

    // Answers the one dialog on screen; fails the test unless exactly one is shown.
    std::string Answer(DialogTest::DialogButton button) {
        const auto shown = DialogTest::ShownDialogs();
        if (shown.size() != 1) {
            ADD_FAILURE() << shown.size() << " dialogs shown";
            return {};
        }
        const std::string line = shown.front().Line();
        EXPECT_TRUE(shown.front().Click(button)) << line;
        return line;
    }

    Zeltra::TestDriver driver;  // first: resets the engine before anything else is set up
    Zeltra::LogCapture log;
    CodeSignature::KeyPair keys = CodeSignature::GenerateKeyPair();
    std::vector<std::uint8_t> image = Bytes("\x1bLuaT signed game code");
    std::shared_ptr<FakeBootStages> stages;
    std::function<void(Bootstrap&)> configure;
    int failuresLeft = 0;
};

}  // namespace BootTest
