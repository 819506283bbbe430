#pragma once
// An error of game code: a Lua compile or run-time error. The message is Lua's own ("Game/Board.lua:12: boom");
// a run-time error also carries the Lua traceback, which FullText shows after the message.

#include <string>

#include "Platform/Errors/Exceptions.h"

namespace Kelvane::Interpreter {

class ScriptException : public Exception {
public:
    explicit ScriptException(std::string message, std::string traceback = {})
        : Exception(std::move(message)), _traceback(std::move(traceback)) {}

    // From the text of luaL_traceback: the message, then "\nstack traceback:..." when there is one.
    static ScriptException FromTraceback(const std::string& text) {
        const auto start = text.rfind("\nstack traceback:");
        if (start == std::string::npos) return ScriptException(text);
        return ScriptException(text.substr(0, start), text.substr(start + 1));
    }

    const char* TypeName() const noexcept override { return "ScriptException"; }
    std::string ScriptTrace() const override { return _traceback; }

private:
    std::string _traceback;
};

}  // namespace Kelvane::Interpreter
