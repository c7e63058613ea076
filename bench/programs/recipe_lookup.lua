-- Twin of recipe_lookup.st: the enumeration's values are numbers, CASE an if-elseif chain.
local FILL, HEAT, MIX, DRAIN = 0, 1, 2, 3
local recipes, steps = 12, 8
local book = {}
for r = 1, recipes do
    for s = 1, steps do
        book[(r - 1) * steps + s] = {
            phase = (r + s) % 4,
            amount = (r * 13 + s * 7) % 50 + 1,
            minutes = (r + s * 3) % 9 + 1,
        }
    end
end
local tick = 0

function scan()
    tick = tick + 1
    local t, book, recipes, steps = tick, book, recipes, steps
    local water, energy, stirred, drained = 0, 0, 0, 0
    for order = 1, 50 do
        local base = ((order * 5 + t) % recipes) * steps
        for s = 1, steps do
            local step = book[base + s]
            local phase = step.phase
            if phase == FILL then
                water = water + step.amount
            elseif phase == HEAT then
                energy = energy + step.amount * step.minutes
            elseif phase == MIX then
                stirred = stirred + step.minutes
            elseif phase == DRAIN then
                drained = drained + step.amount
            end
        end
    end
    return water * 2 + energy + stirred * 5 + drained
end
