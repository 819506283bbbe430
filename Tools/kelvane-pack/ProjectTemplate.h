#pragma once
// The files of a new game project (kelvane-pack new): the smallest game the launcher starts, a scene with a title
// and a Quit button, and the entry script that fills them.

#include <string>

namespace Kelvane::Pack::ProjectTemplate {

// The first scene, at the default selectedHotScene.
std::string Scene();
// src/EntryPoint.lua: the default entry class and method.
std::string EntryScript();
// launcher.json for the package `packageName` under `encryptionOption` ("ChaCha20"), trusting `publicKey` for
// the game code and `releasePublicKey` for release records.
std::string LauncherConfig(const std::string& packageName, const std::string& encryptionOption,
                           const std::string& publicKey, const std::string& releasePublicKey);

}  // namespace Kelvane::Pack::ProjectTemplate
