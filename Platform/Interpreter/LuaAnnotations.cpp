#include "Platform/Interpreter/LuaAnnotations.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <regex>

#include "Platform/Interpreter/ScriptException.h"

namespace Kelvane::Interpreter {

namespace {

std::string_view TrimLeft(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The type at the start of `text`: up to the first blank outside <>, () and [].
std::string FirstType(std::string_view text) {
    text = TrimLeft(text);
    // One counter serves all bracket kinds. In "table<string, number> the scores" the blank after
    // the comma is at depth 1 and is kept, while the one after '>' is at depth 0 and ends the
    // type.
    int depth = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '<' || c == '(' || c == '[') ++depth;
        if (c == '>' || c == ')' || c == ']') --depth;
        // A blank ends the type outside brackets, except after the colon of a function type ("fun(): T").
        if ((c == ' ' || c == '\t' || c == '\r') && depth <= 0 && (end == 0 || text[end - 1] != ':')) break;
    }
    return std::string(text.substr(0, end));
}

// The annotations gathered since the last code line.
struct Pending {
    std::optional<std::string> className;
    std::optional<std::string> returnType;
    bool isPrivate = false;
};

class Scanner {
public:
    Scanner(const std::string& module, const std::string& chunkName) : _module(module), _chunkName(chunkName) {}

    void Line(std::string_view line, int number) {
        _number = number;
        line = TrimLeft(line);
        // Blank lines and comments return before the reset below, which is what lets annotations
        // reach across them.
        if (line.empty()) return;
        // Must be tested before the plain comment, whose "--" prefix an annotation shares. The
        // four characters of "---@" are cut off, so Annotation sees "private" or "class Name".
        if (line.starts_with("---@")) return Annotation(line.substr(4));
        if (line.starts_with("--")) return;
        Code(std::string(line));
        // Reset after any code line, even one that no pattern recognises, so that an annotation
        // cannot slip on to a later function.
        _pending = {};
    }

    void End() {
        // A class name still pending here means that the source ended before any code line
        // followed it.
        if (_pending.className) Fail(fmt::format("---@class {} is not followed by a binding", *_pending.className));
    }

    // The module's class: the one whose table the module returns ("return Name"), else the only class with
    // methods. Classes without methods are type declarations and are left out; another class with methods is an
    // error, since only the returned table can be reached.
    std::vector<ImageClass> Take() {
        const auto returned = _returned ? _receivers.find(*_returned) : _receivers.end();
        std::vector<ImageClass> kept;
        for (std::size_t i = 0; i < _classes.size(); ++i) {
            const bool isReturned = returned != _receivers.end() && returned->second == i;
            if (isReturned || (!_classes[i].methods.empty()) ||
                (_classes.size() == 1 && returned == _receivers.end())) {
                kept.push_back(std::move(_classes[i]));
            }
        }
        if (kept.size() > 1) {
            throw ScriptException(fmt::format(
                "{}: classes {} and {} both have methods; a module returns the table of one class (return Name)",
                _chunkName, kept[0].fullName, kept[1].fullName));
        }
        return kept;
    }

private:
    void Annotation(std::string_view annotation) {
        if (annotation.starts_with("class ")) {
            std::string name = FirstType(annotation.substr(6));
            // Cuts off the parent list. FirstType reads past a blank that follows a colon, so
            // "Board: Base" arrives here whole and becomes "Board"; "Board : Base" was already cut
            // at its first blank.
            if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
            if (name.empty()) Fail("---@class without a name");
            _pending.className = name;
        } else if (annotation.starts_with("return ")) {
            if (!_pending.returnType) _pending.returnType = FirstType(annotation.substr(7));
        } else if (annotation == "private" || annotation == "protected" || annotation == "package" ||
                   annotation.starts_with("private ") || annotation.starts_with("protected ") ||
                   annotation.starts_with("package ")) {
            _pending.isPrivate = true;
        }
    }

    void Code(const std::string& line) {
        static const std::regex binding(R"(^(?:local\s+)?([A-Za-z_]\w*)\s*=)");
        static const std::regex functionStatement(
            R"(^(?:local\s+)?function\s+([A-Za-z_]\w*)([.:])([A-Za-z_]\w*)\s*\()");
        static const std::regex functionAssignment(R"(^([A-Za-z_]\w*)\.([A-Za-z_]\w*)\s*=\s*function\b)");
        static const std::regex returnStatement(R"(^return\s+([A-Za-z_]\w*)\s*;?\s*(--.*)?)");
        std::smatch match;
        if (_pending.className) {
            if (!std::regex_search(line, match, binding)) {
                Fail(fmt::format("---@class {} must be followed by `local Name = ...`", *_pending.className));
            }
            _receivers[match[1].str()] = _classes.size();
            _classes.push_back(ImageClass{*_pending.className, _module, {}});
            return;
        }
        if (std::regex_match(line, match, returnStatement)) {
            _returned = match[1].str();
        } else if (std::regex_search(line, match, functionStatement)) {
            Method(match[1].str(), match[2].str() == ".", match[3].str());
        } else if (std::regex_search(line, match, functionAssignment)) {
            Method(match[1].str(), true, match[2].str());
        }
    }

    void Method(const std::string& receiver, bool isStatic, const std::string& name) {
        const auto found = _receivers.find(receiver);
        if (found == _receivers.end()) return;
        ImageClass& type = _classes[found->second];
        for (const auto& method : type.methods) {
            if (method.name == name) Fail(fmt::format("{}.{} is defined twice", type.fullName, name));
        }
        // A method without a @return line gets an empty return type.
        type.methods.push_back(ImageMethod{name, isStatic, !_pending.isPrivate, _pending.returnType.value_or("")});
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw ScriptException(fmt::format("{}:{}: {}", _chunkName, _number, what));
    }

    // Both are references, so the strings given to the constructor must outlive the scanner.
    const std::string& _module;
    const std::string& _chunkName;
    Pending _pending;
    std::vector<ImageClass> _classes;
    std::map<std::string, std::size_t> _receivers;
    std::optional<std::string> _returned;
    int _number = 0;
};

}  // namespace

std::vector<ImageClass> ReadClassAnnotations(std::string_view source, const std::string& module,
                                             const std::string& chunkName) {
    Scanner scanner(module, chunkName);
    int number = 0;
    while (!source.empty()) {
        // For a last line without a line break, end is npos: substr takes all that remains, and
        // the source is then emptied to end the loop.
        const auto end = source.find('\n');
        scanner.Line(source.substr(0, end), ++number);
        source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
    }
    scanner.End();
    return scanner.Take();
}

}  // namespace Kelvane::Interpreter
