#pragma once
// Runs engine callbacks (creation handlers, updates, hooks): an error escaping one is logged and the engine goes on.

#include <exception>

#include "Platform/Errors/Exceptions.h"
#include "Platform/Zeltra/Log/Log.h"

namespace Zeltra {

template <class F>
void LogErrors(F&& callback) noexcept {
    try {
        callback();
    } catch (...) {
        Log::Error(Kelvane::FullText(std::current_exception()));
    }
}

}  // namespace Zeltra
