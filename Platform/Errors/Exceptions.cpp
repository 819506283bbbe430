#include "Platform/Errors/Exceptions.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Kelvane {

namespace {

constexpr int MaxTraceFrames = 48;

std::vector<void*> CaptureTrace() {
    void* frames[MaxTraceFrames];
    // A walk of 10 frames keeps 8. With two or fewer, nothing is skipped, so the range stays
    // valid.
    const int count = ::backtrace(frames, MaxTraceFrames);
    // Skip this function and the Exception constructor.
    const int skip = count > 2 ? 2 : 0;
    return std::vector<void*>(frames + skip, frames + count);
}

// __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. A name it cannot
// decode comes back unchanged.
std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string Symbolize(const std::vector<void*>& trace) {
    std::string text;
    if (trace.empty()) return text;
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(trace.data(), static_cast<int>(trace.size())),
                                                    std::free);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        text += "\n  at ";
        text += symbols ? symbols.get()[i] : "?";
    }
    return text;
}

// A null error gives an empty text, and a thrown object that is not a std::exception gives a fixed
// one.
template <typename F>
std::string WithRethrown(const std::exception_ptr& error, F&& describe) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

Exception::Exception(std::string message) : _message(std::move(message)), _trace(CaptureTrace()) {}

std::string ShownInMessage(std::string_view text, std::size_t head, std::size_t tail) {
    if (text.size() <= head + tail) return std::string(text);
    // UTF-8 continuation bytes have the form 10xxxxxx. Both cuts move so as to drop a split
    // character. With head 2 and tail 2, the 6 bytes of "aéxyz" would be cut inside "é", so head
    // falls to 1 and the result is "a...yz".
    const auto continuation = [text](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    while (head > 0 && continuation(head)) --head;
    std::size_t from = text.size() - tail;
    while (from < text.size() && continuation(from)) ++from;
    return std::string(text.substr(0, head)) + "..." + std::string(text.substr(from));
}

std::string MessageOf(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Exception*>(&error)) return ours->Message();
    return error.what();
}

std::string MessageOf(const std::exception_ptr& error) {
    return WithRethrown(error, [](const std::exception& e) { return MessageOf(e); });
}

std::string FullText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Exception*>(&error)) {
        std::string text = std::string(ours->TypeName()) + ": " + ours->Message();
        if (const auto* argument = dynamic_cast<const ArgumentException*>(ours);
            argument && !argument->ParamName().empty()) {
            text += " (Parameter '" + argument->ParamName() + "')";
        }
        // The script's own traceback goes before the native frames.
        if (const std::string script = ours->ScriptTrace(); !script.empty()) text += "\n" + script;
        return text + Symbolize(ours->Trace());
    }
    // Other exceptions carry no captured trace, so the type name and what() are the whole text.
    return Demangle(typeid(error).name()) + ": " + error.what();
}

std::string FullText(const std::exception_ptr& error) {
    return WithRethrown(error, [](const std::exception& e) { return FullText(e); });
}

}  // namespace Kelvane
