-- Twin of pid_loop.st (Lua numbers are doubles where REAL is single precision).
local min, max, abs = math.min, math.max, math.abs
local kp, ki, kd, dt = 2.4, 0.6, 0.05, 0.01
local pv, integral, prev_error = 20.0, 0.0, 0.0
local tick = 0

local function limit(low, x, high)
    return max(low, min(x, high))
end

function scan()
    tick = tick + 1
    local setpoint = tick % 10 < 5 and 50.0 or 80.0
    local iae = 0.0
    for _ = 1, 1000 do
        local err = setpoint - pv
        integral = limit(-100.0, integral + ki * err * dt, 100.0)
        local derivative = (err - prev_error) / dt
        local out = limit(0.0, kp * err + integral + kd * derivative, 100.0)
        prev_error = err
        pv = pv + (out - pv) * 0.02
        iae = iae + abs(err) * dt
    end
    return iae
end
