#include "Tools/Publish/VersionPublish.h"

#include <fmt/format.h>

#include "Platform/Packages/PackageFileNames.h"
#include "Platform/Zeltra/Files/AtomicFile.h"
#include "Platform/Zeltra/Files/ReadAll.h"
#include "Runtime/Update/VersionOrder.h"
#include "Tools/Publish/PackageBuilder.h"

namespace Kelvane::Packages {

namespace {

std::optional<std::string> CurrentVersion(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    try {
        return PackageFileNames::VersionInText(Zeltra::ReadAllText(file));
    } catch (const Exception& e) {
        throw PackageBuildException(fmt::format("cannot read the current version file: {}", e.Message()));
    }
}

}  // namespace

VersionPublish::VersionPublish(std::filesystem::path directory, std::string packageName, std::string version,
                               bool rollback)
    : _directory(std::move(directory)), _packageName(std::move(packageName)), _version(std::move(version)) {
    _previous = CurrentVersion(_directory / PackageFileNames::VersionFileName(_packageName));
    _goesBack = _previous && Core::Update::IsOlderVersion(_version, *_previous);
    if (_goesBack && !rollback)
        throw PackageBuildException(fmt::format(
            "version '{}' of package '{}' is older than the published version '{}' in '{}'; build a newer version, "
            "or pass --rollback to send every player back to '{}'",
            _version, _packageName, *_previous, _directory.string(), _version));
}

void VersionPublish::Commit() const {
    const auto file = _directory / PackageFileNames::VersionFileName(_packageName);
    const auto now = CurrentVersion(file);
    if (now != _previous)
        throw PackageBuildException(fmt::format(
            "the version file of package '{}' in '{}' changed to '{}' while version '{}' was being built (another "
            "publish); it is left as it is: build again to publish '{}'",
            _packageName, _directory.string(), now.value_or("nothing"), _version, _version));
    try {
        Zeltra::AtomicFile::Write(file, _version);
    } catch (const Exception& e) {
        throw PackageBuildException(fmt::format("cannot write the version file: {}", e.Message()));
    }
}

}  // namespace Kelvane::Packages
