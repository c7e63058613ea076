-- Twin of unit_calls.st and its units in unit_calls/ (Lua numbers are doubles where REAL is
-- single precision). The filter's state persists between scans, as the unit's output does; the
-- scan holds it in a local and passes it through the filter.
local tick = 0
local kept_y = 0.0

local function scale(raw, low, high)
    return low + (high - low) * raw / 4095.0
end

local function smooth(y, x, alpha)
    return y + alpha * (x - y)
end

function scan()
    tick = tick + 1
    local t, y = tick, kept_y
    local scale, smooth = scale, smooth
    local total = 0.0
    for i = 1, 2000 do
        local raw = (i * 37 + t) % 4096
        local volts = scale(raw, -10.0, 10.0)
        y = smooth(y, volts, 0.25)
        total = total + y
    end
    kept_y = y
    return total
end
