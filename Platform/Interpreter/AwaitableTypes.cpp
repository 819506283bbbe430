/*
 * Compares a return type with its type arguments cut off against the three awaitable names.
 */
#include "Platform/Interpreter/AwaitableTypes.h"

namespace Kelvane::Interpreter::AwaitableTypes {

bool RunsAsCoroutine(std::string_view returnType) noexcept {
    // Without a '<', find yields npos and substr keeps the whole text.
    const std::string_view base = returnType.substr(0, returnType.find('<'));
    return base == Task || base == ValueTask || base == StandardTask;
}

}  // namespace Kelvane::Interpreter::AwaitableTypes
