// Assembly and metadata images: what is written reads back the same, and anything malformed is refused with a
// clear error instead of being trusted.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "Platform/Interpreter/AssemblyImage.h"
#include "Platform/Interpreter/BadImageFormatException.h"
#include "Platform/Interpreter/LuaRuntime.h"
#include "Platform/Interpreter/MetadataImage.h"
#include "tests/Support/TestDriver.h"
#include "tests/Interpreter/Images.h"

namespace InterpreterTest {
namespace {

using Kelvane::Interpreter::AssemblyImage;
using Kelvane::Interpreter::BadImageFormatException;
using Kelvane::Interpreter::ImageClass;
using Kelvane::Interpreter::ImageModule;
using Kelvane::Interpreter::MetadataImage;
using ::testing::HasSubstr;

// Checks the binary assembly and metadata images by writing them, parsing them back and damaging
// them. The assembly cases start from Sample(), a valid image that is either edited as a structure
// before it is serialized or patched as bytes afterwards. RefusalOf then parses the result and
// turns the refusal into text the tests can search. The edited cases work because Serialize writes
// even an inconsistent image and leaves the checking to Parse.
constexpr const char* EntrySource = R"(
---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}
---@return Kelvane.Async.Task
function EntryPoint.RunGame() end
function EntryPoint:Describe() end
return EntryPoint
)";

AssemblyImage Sample() {
    return AssemblyImage::Parse(AssemblyBytes({{"EntryPoint", EntrySource}, {"Util", "return {}"}}));
}

// Gives a marker when the image is accepted, so a missing refusal fails the substring match with a
// readable text. Exceptions of other types pass through and fail the test.
std::string RefusalOf(const std::vector<std::uint8_t>& bytes) {
    try {
        AssemblyImage::Parse(bytes);
    } catch (const BadImageFormatException& error) {
        return error.Message();
    }
    return "<accepted>";
}

TEST(AssemblyImageTest, WhatIsWrittenReadsBackTheSame) {
    const AssemblyImage image = Sample();
    // Two modules but one class: Util has no ---@class annotation and so adds no record.
    ASSERT_EQ(image.classes.size(), 1U);
    EXPECT_EQ(image.classes[0].fullName, "HotUpdate.Code.EntryPoint");
    EXPECT_EQ(image.classes[0].module, "EntryPoint");
    EXPECT_EQ(AssemblyImage::Parse(image.Serialize()), image);
}

TEST(AssemblyImageTest, EveryTruncationIsRefused) {
    const auto bytes = Sample().Serialize();
    // Runs from the empty prefix to one byte short of the end; the full length is left out because
    // it is valid.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THAT(RefusalOf(prefix), HasSubstr("The assembly image is malformed")) << "size " << size;
    }
}

// `bytes` is a function, so an image is built when its test runs and not while the tests are being
// registered.
struct Corruption {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* reason;
};

// Serializing after the edit keeps the lengths and counts in the bytes right, so the refusal comes
// from the changed content and not from broken framing.
std::vector<std::uint8_t> Edited(const std::function<void(AssemblyImage&)>& edit) {
    AssemblyImage image = Sample();
    edit(image);
    return image.Serialize();
}

// Overwrites in place without changing the size, so the offset plus the replacement must stay
// within the image.
std::vector<std::uint8_t> Patched(std::size_t offset, std::vector<std::uint8_t> replacement) {
    auto bytes = Sample().Serialize();
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

class AssemblyImageCorruption : public ::testing::TestWithParam<Corruption> {};

TEST_P(AssemblyImageCorruption, IsRefusedSayingWhy) {
    EXPECT_THAT(RefusalOf(GetParam().bytes()), HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    Images, AssemblyImageCorruption,
    ::testing::Values(
        Corruption{"WrongMagic",
                   [] {
                       return Patched(0, {'M', 'Z'});
                   },
                   "magic 'KVAS'"},
        Corruption{"LaterVersion",
                   [] {
                       return Patched(4, {2, 0, 0, 0});
                   },
                   "format version 2 is not supported"},
        Corruption{"TrailingBytes",
                   [] {
                       auto bytes = Sample().Serialize();
                       bytes.push_back(0);
                       return bytes;
                   },
                   "1 bytes follow the end"},
        Corruption{"HugeModuleCount",
                   [] {
                       // magic, version, name length 4 + "HotUpdate.Code"
                       return Patched(8 + 4 + 14, {0xFF, 0xFF, 0xFF, 0xFF});
                   },
                   "module count of 4294967295 cannot fit"},
        Corruption{"EmptyName", [] { return Edited([](AssemblyImage& i) { i.name.clear(); }); },
                   "assembly name is empty"},
        Corruption{"ControlCharacterInName", [] { return Edited([](AssemblyImage& i) { i.name = "Hot\nCode"; }); },
                   "spaces or control characters"},
        Corruption{
            "SourceInsteadOfBytecode",
            [] { return Edited([](AssemblyImage& i) { i.modules[1].bytecode = {'r', 'e', 't', 'u', 'r', 'n'}; }); },
            "module 'Util' is not Lua 5.4 bytecode"},
        Corruption{"DuplicateModule",
                   [] { return Edited([](AssemblyImage& i) { i.modules[1].name = i.modules[0].name; }); },
                   "module 'EntryPoint' appears twice"},
        Corruption{"ClassInMissingModule",
                   [] { return Edited([](AssemblyImage& i) { i.classes[0].module = "Gone"; }); },
                   "names module 'Gone', which the image does not hold"},
        Corruption{"DuplicateClass", [] { return Edited([](AssemblyImage& i) { i.classes.push_back(i.classes[0]); }); },
                   "class 'HotUpdate.Code.EntryPoint' appears twice"},
        Corruption{"DuplicateMethod",
                   [] {
                       return Edited(
                           [](AssemblyImage& i) { i.classes[0].methods[1].name = i.classes[0].methods[0].name; });
                   },
                   "'RunGame' appears twice"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AssemblyImageTest, TheRuntimeRefusesAMalformedImageAndStaysUsable) {
    // Declared before the runtime, so it is destroyed after it.
    Zeltra::TestDriver driver;
    Kelvane::Interpreter::LuaRuntime runtime;
    auto bytes = Sample().Serialize();
    // Half of a valid image still begins with the right magic and version, so the refusal comes
    // later in the parse. Loading the same assembly whole afterwards shows that the failed attempt
    // left nothing in its way.
    bytes.resize(bytes.size() / 2);
    EXPECT_THROW(runtime.LoadAssembly(bytes), BadImageFormatException);
    const auto assembly = runtime.LoadAssembly(Sample().Serialize());
    EXPECT_NE(assembly->GetType("HotUpdate.Code.EntryPoint"), nullptr);
}

TEST(MetadataImageTest, WhatIsWrittenReadsBackTheSameAndTruncationsAreRefused) {
    const MetadataImage image{Kelvane::Interpreter::NativeModuleDeclarations()};
    const auto bytes = image.Serialize();
    EXPECT_EQ(MetadataImage::Parse(bytes), image);
    // The same sweep over every shorter length as for assemblies, but here only the exception type
    // is checked, not its text.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(MetadataImage::Parse(prefix), BadImageFormatException) << "size " << size;
    }
}

TEST(MetadataImageTest, DuplicateDeclarationsAreRefused) {
    // The first image repeats a module, the second repeats a function within one module. The empty
    // strings are return types.
    MetadataImage twiceModule{{{"Kelvane.Log", {}}, {"Kelvane.Log", {}}}};
    MetadataImage twiceFunction{{{"Kelvane.Log", {{"Info", ""}, {"Info", ""}}}}};
    try {
        MetadataImage::Parse(twiceModule.Serialize());
        // Reached only when Parse returns normally; without it an accepted image would pass
        // unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const BadImageFormatException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("module 'Kelvane.Log' appears twice"));
    }
    try {
        MetadataImage::Parse(twiceFunction.Serialize());
        ADD_FAILURE() << "accepted";
    } catch (const BadImageFormatException& error) {
        EXPECT_THAT(error.Message(), HasSubstr("function 'Kelvane.Log.Info' appears twice"));
    }
}

}  // namespace
}  // namespace InterpreterTest
