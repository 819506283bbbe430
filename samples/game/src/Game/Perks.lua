-- The round's perks: constants protected under the launcher's static and the package's dynamic key, decrypted
-- through the key slots.

local Shadrel = require("Kelvane.Shadrel")

---@class Game.Perks
local Perks = {}

---The perks line from the text of a protected-constants file.
---@return string
function Perks.Describe(protectedConstants)
    local lives = Shadrel.Constant(protectedConstants, "StartingLives")
    local multiplier = Shadrel.Constant(protectedConstants, "ScoreMultiplier")
    local welcome = Shadrel.Constant(protectedConstants, "WelcomeText")
    return string.format("%s: %d lives, score x%.1f", welcome, lives, multiplier)
end

return Perks
