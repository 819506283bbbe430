-- The picks the player has guessed, kept as Pellix bytes (an int list) the way the game would store them.

local Pellix = require("Kelvane.Pellix")

---@class Game.History
local History = {}
History.__index = History

---@return Game.History
function History.New()
    return setmetatable({ bytes = Pellix.SerializeList("int", {}) }, History)
end

function History:Add(pick)
    local picks = Pellix.DeserializeList("int", self.bytes)
    picks[picks.n + 1] = pick
    picks.n = picks.n + 1
    self.bytes = Pellix.SerializeList("int", picks)
end

---"Your guesses: 5, 7 (16 bytes saved)"
---@return string
function History:Describe()
    local picks = Pellix.DeserializeList("int", self.bytes)
    if picks.n == 0 then return "No guesses yet" end
    local shown = {}
    for i = 1, picks.n do shown[i] = tostring(picks[i]) end
    return string.format("Your guesses: %s (%d bytes saved)", table.concat(shown, ", "), #self.bytes)
end

return History
