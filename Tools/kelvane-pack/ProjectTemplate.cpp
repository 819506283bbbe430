#include "ProjectTemplate.h"

#include <nlohmann/json.hpp>

namespace Kelvane::Pack::ProjectTemplate {

std::string Scene() {
    return R"({
  "name": "Game",
  "objects": [
    {
      "name": "Canvas",
      "children": [
        { "name": "Title", "components": [ { "type": "Text", "text": "Loading..." } ] },
        { "name": "Quit", "active": false, "components": [ { "type": "Button" } ] }
      ]
    }
  ]
}
)";
}

std::string EntryScript() {
    return R"(-- The game's entry point: the launcher calls EntryPoint.RunGame once the first scene is active.

local Application = require("Zeltra.Application")
local Log = require("Kelvane.Log")
local Scene = require("Zeltra.Scene")

---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}

-- What `kelvane-pack game` compiles in as the module Game.Build: { version = "<package version>" }.
local function BuildVersion()
    local found, build = pcall(require, "Game.Build")
    return found and build.version or "unbuilt"
end

---Shows the title, then lets the player quit. The launcher awaits it.
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    Scene.Find("Canvas/Title"):SetText("Hello from my game, version " .. BuildVersion())
    local quit = Scene.Find("Canvas/Quit")
    quit:OnClick(function()
        Log.Info("Goodbye")
        Application.Quit(0)
    end)
    quit:SetActive(true)
end

return EntryPoint
)";
}

std::string LauncherConfig(const std::string& packageName, const std::string& encryptionOption,
                           const std::string& publicKey, const std::string& releasePublicKey) {
    nlohmann::ordered_json config;
    config["defaultHostServer"] = "http://127.0.0.1:8080/";  // kelvane-cdn's default address
    config["packageName"] = packageName;
    config["targetPlatform"] = "Regular";
    config["encryptionOption"] = encryptionOption;
    config["appendTimeTicks"] = false;
    config["codeSigningPublicKey"] = publicKey;
    config["releasePublicKeys"] = releasePublicKey;
    return config.dump(2) + "\n";
}

}  // namespace Kelvane::Pack::ProjectTemplate
