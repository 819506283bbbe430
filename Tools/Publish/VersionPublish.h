#pragma once
// The last step of publishing a version: replacing the version file, which is what makes players take the version.
// Everything it names (the manifest and every bundle) is written and synced before it, and the file itself is
// replaced by one atomic rename, so a client that reads the new version file always finds what it names: on the
// server, and through a cache that still holds the old version file (the old version's files stay).
//
// The version may not go down: a version older than the one the version file names is refused unless the build is
// a rollback, which sends every player back to the older version at their next start.

#include <filesystem>
#include <optional>
#include <string>

namespace Kelvane::Packages {

class VersionPublish {
public:
    // Reads the current version file of `directory` now, before anything of the new version is written; raises
    // PackageBuildException when `version` is older than it and `rollback` is false.
    VersionPublish(std::filesystem::path directory, std::string packageName, std::string version, bool rollback);

    // The version the version file named before this publish, if any.
    const std::optional<std::string>& Previous() const noexcept { return _previous; }
    // True when the version goes down (a rollback that was asked for).
    bool GoesBack() const noexcept { return _goesBack; }

    // Replaces the version file (temporary file, sync, one rename). Raises PackageBuildException when another publish
    // changed the version file since the constructor read it, leaving that publish's version in place.
    void Commit() const;

private:
    std::filesystem::path _directory;
    std::string _packageName;
    std::string _version;
    std::optional<std::string> _previous;
    bool _goesBack = false;
};

}  // namespace Kelvane::Packages
