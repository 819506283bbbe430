-- The game's entry point: greets the player, then hands the scene to the number game.

local Async = require("Kelvane.Async")
local Log = require("Kelvane.Log")
local Scene = require("Zeltra.Scene")
local Application = require("Zeltra.Application")
local Bootstrap = require("Kelvane.Bootstrap")
local History = require("Game.History")
local NumberGame = require("Game.NumberGame")
local Screen = require("Game.Screen")
local Perks = require("Game.Perks")

---@class HotUpdate.Code.EntryPoint
local EntryPoint = {}

-- What samples/game/build compiles in as the module Game.Build: { version = "<package version>",
-- protectedConstants = "<protected-constants file>" }. The game code built alone has neither.
local function BuildInfo()
    local found, build = pcall(require, "Game.Build")
    return found and build or nil
end

---Shows the version and a greeting, waits a moment, then starts a round. The launcher awaits it.
---@return Kelvane.Async.Task
function EntryPoint.RunGame()
    local screen = Screen.Bind(Scene)
    local build = BuildInfo()
    screen.version:SetText("v" .. Application.Version() .. (build and (", game " .. build.version) or ""))
    screen.greeting:SetText("Welcome to Number Hunt!")
    screen.platform:SetText("Platform: " .. Bootstrap.GetPlatform())
    if build then
        local perks = Perks.Describe(build.protectedConstants)
        screen.perks:SetText(perks)
        Log.Info("Perks: " .. perks)
    end
    Log.Info("Number Hunt started")
    Async.Delay(0.5)

    local game = NumberGame.New(1, 9, math.random(1, 9))
    local history = History.New()
    screen:Show(game)
    screen.history:SetText(history:Describe())
    screen.lower:OnClick(function() game:Lower(); screen:Show(game) end)
    screen.higher:OnClick(function() game:Higher(); screen:Show(game) end)
    screen.guess:OnClick(function()
        history:Add(game.pick)
        screen.history:SetText(history:Describe())
        local verdict = game:Guess()
        screen:Show(game, verdict)
        Log.Info(verdict)
    end)
    screen.quit:OnClick(function()
        Log.Info("Thanks for playing")
        Application.Quit(0)
    end)
    screen:EnableButtons()
end

return EntryPoint
