#pragma once
// A real Lua runtime over a real engine driven by the test frame driver (game time, 60 frames a second), with
// the log captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Interpreter/LuaRuntime.h"
#include "tests/Support/LogCapture.h"
#include "tests/Support/TestDriver.h"
#include "tests/Interpreter/Images.h"

namespace InterpreterTest {

using Kelvane::Interpreter::LoadImageErrorCode;
using Kelvane::Interpreter::MetadataMode;

class RuntimeFixture : public ::testing::Test {
public:
    // Loads an assembly whose class HotUpdate.Code.EntryPoint (module EntryPoint) has `body` between its table and
    // its return, plus any further modules.
    std::shared_ptr<Kelvane::Interpreter::Assembly> LoadEntryPoint(
        const std::string& body, std::vector<std::pair<std::string, std::string>> more = {}) {
        more.emplace_back("EntryPoint", "---@class HotUpdate.Code.EntryPoint\nlocal EntryPoint = {}\n" + body +
                                            "\nreturn EntryPoint\n");
        return runtime->LoadAssembly(AssemblyBytes(more));
    }

    std::shared_ptr<Kelvane::Interpreter::Method> Entry(const std::string& body, const std::string& name = "RunGame") {
        const auto type = LoadEntryPoint(body)->GetType("HotUpdate.Code.EntryPoint");
        if (!type) return nullptr;
        return type->GetMethod(name);
    }

    void BindAllNativeModules() {
        ASSERT_EQ(runtime->LoadMetadataForAOTAssembly(AllMetadataBytes(), MetadataMode::SuperSet),
                  LoadImageErrorCode::Ok);
    }

    std::vector<std::string> Printed() const { return log.Texts(Zeltra::LogLevel::Info); }

    Zeltra::TestDriver driver;  // first: resets the engine before anything else is set up
    Zeltra::LogCapture log;
    std::unique_ptr<Kelvane::Interpreter::LuaRuntime> runtime = std::make_unique<Kelvane::Interpreter::LuaRuntime>();
};

}  // namespace InterpreterTest
