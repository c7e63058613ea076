-- Twin of real_math.st (Lua numbers are doubles where REAL is single precision).
local sqrt, sin, cos, abs, exp, log = math.sqrt, math.sin, math.cos, math.abs, math.exp, math.log

function scan()
    local sum = 0.0
    for i = 1, 500 do
        local x = i * 0.01
        local y = sqrt(x) + sin(x) * cos(x) - abs(x - 2.5) + exp(-x) + log(x + 1.0)
        sum = sum + y
    end
    return sum
end
