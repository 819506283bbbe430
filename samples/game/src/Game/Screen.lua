-- The widgets of the game scene (scene/Game.scene.json).

---@class Game.Screen
local Screen = {}
Screen.__index = Screen

local function Required(Scene, path)
    return Scene.Find(path) or error("the game scene has no object at '" .. path .. "'")
end

---@return Game.Screen
function Screen.Bind(Scene)
    return setmetatable({
        version = Required(Scene, "Canvas/Version"),
        greeting = Required(Scene, "Canvas/Greeting"),
        perks = Required(Scene, "Canvas/Perks"),
        platform = Required(Scene, "Canvas/Platform"),
        pick = Required(Scene, "Canvas/Pick"),
        status = Required(Scene, "Canvas/Status"),
        meter = Required(Scene, "Canvas/Meter"),
        history = Required(Scene, "Canvas/History"),
        lower = Required(Scene, "Canvas/Lower"),
        higher = Required(Scene, "Canvas/Higher"),
        guess = Required(Scene, "Canvas/Guess"),
        quit = Required(Scene, "Canvas/Quit"),
    }, Screen)
end

---The buttons show (and take clicks) once the round's handlers are bound.
function Screen:EnableButtons()
    for _, button in ipairs({ self.lower, self.higher, self.guess, self.quit }) do button:SetActive(true) end
end

function Screen:Show(game, verdict)
    self.pick:SetText("Your pick: " .. game.pick)
    self.meter:SetValue((game.pick - game.low) / (game.high - game.low))
    self.status:SetText(verdict or string.format("Find the number from %d to %d", game.low, game.high))
end

return Screen
