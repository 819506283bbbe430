-- The rules of Number Hunt: pick a number, guess, hear "higher" or "lower", until it is found.

---@class Game.NumberGame
local NumberGame = {}
NumberGame.__index = NumberGame

---A round with a secret number from low to high; the pick starts in the middle.
---@return Game.NumberGame
function NumberGame.New(low, high, secret)
    return setmetatable({ low = low, high = high, secret = secret, pick = (low + high) // 2, tries = 0,
                          found = false }, NumberGame)
end

function NumberGame:Lower()
    if self.pick > self.low then self.pick = self.pick - 1 end
end

function NumberGame:Higher()
    if self.pick < self.high then self.pick = self.pick + 1 end
end

---@return string
function NumberGame:Guess()
    if self.found then return "Already found: " .. self.secret end
    self.tries = self.tries + 1
    if self.pick < self.secret then return "Higher than " .. self.pick end
    if self.pick > self.secret then return "Lower than " .. self.pick end
    self.found = true
    return string.format("Found %d in %d %s!", self.secret, self.tries, self.tries == 1 and "try" or "tries")
end

return NumberGame
