#pragma once
// The update pipeline's callbacks, each recording what it was told as a line of text.

#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Task.h"
#include "Platform/Errors/Exceptions.h"
#include "Runtime/Bootstrap.h"
#include "Runtime/Update/PackageInitializationCallbacks.h"
#include "Runtime/Update/UpdateFailure.h"

namespace BootTest {

// Everything the pipeline reported, in order, as text.
struct Reports {
    std::vector<std::string> lines;
    std::vector<std::string> causes;  // the line of cause each error carries, empty for none

    Kelvane::Core::Update::PackageInitializationCallbacks Callbacks(std::optional<bool> promptAnswer = true) {
        Kelvane::Core::Update::PackageInitializationCallbacks callbacks;
        callbacks.OnStatusUpdate = [this](Kelvane::Core::Update::PackageInitializationStatus status) {
            lines.push_back(Kelvane::Core::Bootstrap::GetStatusText(status));
        };
        callbacks.OnVersionUpdate = [this](const std::string& version) { lines.push_back("version " + version); };
        if (promptAnswer) {
            callbacks.OnDownloadPrompt =
                [this, answer = *promptAnswer](std::int32_t files, std::int64_t bytes) -> Kelvane::Async::Task<bool> {
                lines.push_back(fmt::format("prompt {} {}", files, bytes));
                co_return answer;
            };
        }
        callbacks.OnDownloadProgress = [this](const Kelvane::Packages::DownloadProgress& progress) {
            lines.push_back(fmt::format("progress {}/{} {}/{}", progress.currentDownloadCount,
                                        progress.totalDownloadCount, progress.currentDownloadBytes,
                                        progress.totalDownloadBytes));
        };
        callbacks.OnDownloadStart = [this] { lines.push_back("start"); };
        callbacks.OnDownloadComplete = [this] { lines.push_back("complete"); };
        callbacks.OnError = [this](std::exception_ptr error) -> Kelvane::Async::Task<> {
            lines.push_back("error " + Kelvane::MessageOf(error));
            causes.push_back(Kelvane::Core::Update::UpdateFailure::CauseOf(error));
            co_return;
        };
        return callbacks;
    }
};

}  // namespace BootTest
