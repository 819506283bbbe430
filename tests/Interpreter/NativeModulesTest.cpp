// Native modules become bindable through metadata images; the error codes of refused images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Interpreter/ScriptException.h"
#include "Runtime/Scripting/ScriptBindings.h"
#include "tests/Interpreter/RuntimeFixture.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::MetadataImage;
using Kelvane::Interpreter::ModuleDeclaration;
using Kelvane::Interpreter::ScriptException;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests how metadata images decide which native modules Lua code may require, and which code and
// warning a refused image gives. Load and Run work on the same runtime: a test loads an image,
// then runs Lua that requires a module and looks at the error text. Lua globals last from one Run
// to the next, which lets a test hold on to a module table while more metadata is loaded.
// MetadataCodes repeats this for a table of images, on a fresh fixture for each.
class NativeModulesTest : public RuntimeFixture {
public:
    // Runs `body` as a plain call; the error message, or "" when it succeeded.
    std::string Run(const std::string& body) {
        // Has no ---@return annotation, so the method is a plain call and its error leaves Invoke
        // directly instead of through a task.
        const auto method = Entry("function EntryPoint.RunGame()\n" + body + "\nend");
        try {
            method->Invoke();
        } catch (const ScriptException& error) {
            return error.Message();
        }
        // Success is the empty string, so one comparison checks that nothing was raised and shows
        // the message if something was.
        return "";
    }

    LoadImageErrorCode Load(const MetadataImage& image, MetadataMode mode) {
        return runtime->LoadMetadataForAOTAssembly(image.Serialize(), mode);
    }
};

// Declares a single function of the module; the empty string means that it returns nothing.
const ModuleDeclaration LogInfoOnly{"Kelvane.Log", {{"Info", ""}}};

TEST_F(NativeModulesTest, ANativeModuleIsBindableOnlyOnceItsMetadataIsLoaded) {
    EXPECT_THAT(Run("require('Kelvane.Log')"),
                HasSubstr("native module 'Kelvane.Log' is not bound: its metadata has not been loaded"));
    ASSERT_EQ(runtime->LoadMetadataForAOTAssembly(MetadataBytes({"Kelvane.Log"}), MetadataMode::SuperSet),
              LoadImageErrorCode::Ok);
    EXPECT_EQ(Run("require('Kelvane.Log').Warning('bound')"), "");
    EXPECT_THAT(log.Texts(Zeltra::LogLevel::Warning), ElementsAre("bound"));
    EXPECT_THAT(Run("require('Kelvane.Time')"), HasSubstr("native module 'Kelvane.Time' is not bound"));
    EXPECT_THAT(
        Run("require('Kelvane.Nothing')"),
        HasSubstr("module 'Kelvane.Nothing' not found: it is neither a module of a loaded assembly nor a native"));
}

TEST_F(NativeModulesTest, SupersetModeAddsTheDeclaredFunctionsEvenToATableHeldAlready) {
    ASSERT_EQ(Load(MetadataImage{{LogInfoOnly}}, MetadataMode::SuperSet), LoadImageErrorCode::Ok);
    EXPECT_EQ(Run("Log = require('Kelvane.Log')\nassert(Log.Info and not Log.Warning)"), "");
    ASSERT_EQ(Load(MetadataImage{{{"Kelvane.Log", {{"Warning", ""}}}}}, MetadataMode::SuperSet),
              LoadImageErrorCode::Ok);
    EXPECT_EQ(Run("assert(Log.Info and Log.Warning and Log == require('Kelvane.Log'))"), "");
}

TEST_F(NativeModulesTest, AnUpperLayersModulesAreAddedOnceAndNamesStayUnique) {
    Kelvane::Core::RegisterScriptBindings();
    // The second call must change nothing; the counts of exactly 1 below would be 2 if it added
    // the modules again.
    Kelvane::Core::RegisterScriptBindings();
    std::vector<std::string> names;
    for (const auto& module : Kelvane::Interpreter::NativeModules()) names.push_back(std::string(module.name));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Kelvane.Bootstrap"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Kelvane.Pellix"), 1);
    // Reuses a name the runtime already has, but with no functions. Had it replaced the original,
    // the lookup of Info below would find nothing.
    const Kelvane::Interpreter::NativeModule taken{"Kelvane.Log", {}};
    EXPECT_THROW(Kelvane::Interpreter::AddNativeModules({&taken, 1}), Kelvane::InvalidOperationException);
    EXPECT_NE(Kelvane::Interpreter::FindNativeModule("Kelvane.Log")->Find("Info"), nullptr)
        << "the refused module did not replace the runtime's own";
}

// `image` is a function so that the bytes are made when the test runs. `warning` is a part of the
// expected text and is left empty for accepted images, where no warning may appear.
struct MetadataCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> image;
    MetadataMode mode;
    LoadImageErrorCode code;
    const char* warning;
};

class MetadataCodes : public NativeModulesTest, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataCodes, ReturnTheirCodeAndBindNothingWhenRefused) {
    EXPECT_EQ(runtime->LoadMetadataForAOTAssembly(GetParam().image(), GetParam().mode), GetParam().code);
    // Taken before any Lua runs, so it holds just what the load itself logged.
    const auto warnings = log.Texts(Zeltra::LogLevel::Warning);
    if (GetParam().code == LoadImageErrorCode::Ok) {
        EXPECT_EQ(Run("require('Kelvane.Log')"), "");
        EXPECT_TRUE(warnings.empty());
    } else {
        // Holds even when the image also declares Kelvane.Log correctly, as in
        // UnknownModuleBesideAKnownOne: one bad declaration refuses the whole image, and the good
        // ones beside it are not bound.
        EXPECT_THAT(Run("require('Kelvane.Log')"), HasSubstr("is not bound"));
        // Fatal, because warnings[0] is read next; a refusal logs exactly one warning.
        ASSERT_EQ(warnings.size(), 1U);
        EXPECT_THAT(warnings[0], HasSubstr(GetParam().warning));
    }
}

std::vector<std::uint8_t> Declaring(std::vector<ModuleDeclaration> modules) {
    return MetadataImage{std::move(modules)}.Serialize();
}

INSTANTIATE_TEST_SUITE_P(
    Images, MetadataCodes,
    ::testing::Values(MetadataCase{"SupersetOfAll", [] { return AllMetadataBytes(); }, MetadataMode::SuperSet,
                                   LoadImageErrorCode::Ok, ""},
                      MetadataCase{"ConsistentOfAll", [] { return AllMetadataBytes(); }, MetadataMode::Consistent,
                                   LoadImageErrorCode::Ok, ""},
                      MetadataCase{"SupersetOfPart", [] { return Declaring({LogInfoOnly}); }, MetadataMode::SuperSet,
                                   LoadImageErrorCode::Ok, ""},
                      MetadataCase{"ConsistentOfPart", [] { return Declaring({LogInfoOnly}); },
                                   MetadataMode::Consistent, LoadImageErrorCode::ConflictingDeclaration,
                                   "consistent mode declares all"},
                      MetadataCase{"NotAnImage",
                                   [] {
                                       return std::vector<std::uint8_t>{'M', 'Z', 0x90, 0};
                                   },
                                   MetadataMode::SuperSet, LoadImageErrorCode::BadImageFormat, "magic 'KVMD'"},
                      MetadataCase{"UnknownModuleBesideAKnownOne",
                                   [] {
                                       return Declaring({LogInfoOnly, {"Kelvane.FileSystem", {{"Delete", ""}}}});
                                   },
                                   MetadataMode::SuperSet, LoadImageErrorCode::UnknownModule,
                                   "module 'Kelvane.FileSystem', which has no native implementation"},
                      MetadataCase{"UnknownFunction",
                                   [] {
                                       return Declaring({{"Kelvane.Log", {{"Info", ""}, {"Execute", ""}}}});
                                   },
                                   MetadataMode::SuperSet, LoadImageErrorCode::ConflictingDeclaration,
                                   "Kelvane.Log.Execute is not a function of the native module"},
                      MetadataCase{"OtherReturnType",
                                   [] {
                                       return Declaring({{"Kelvane.Log", {{"Info", "string"}}}});
                                   },
                                   MetadataMode::SuperSet, LoadImageErrorCode::ConflictingDeclaration,
                                   "Kelvane.Log.Info is declared to return 'string', the native module returns ''"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace InterpreterTest
