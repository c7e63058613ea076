-- Twin of unit_calls.st and its units in unit_calls/ (Lua numbers are doubles where REAL is
-- single precision). The filter's state persists between scans, as the unit's output does.
local tick = 0
local smooth_y = 0.0

local function scale(raw, low, high)
    return low + (high - low) * raw / 4095.0
end

local function smooth(x, alpha)
    smooth_y = smooth_y + alpha * (x - smooth_y)
    return smooth_y
end

function scan()
    tick = tick + 1
    local total = 0.0
    for i = 1, 2000 do
        local raw = (i * 37 + tick) % 4096
        local volts = scale(raw, -10.0, 10.0)
        total = total + smooth(volts, 0.25)
    end
    return total
end
