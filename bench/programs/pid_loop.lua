-- Twin of pid_loop.st (Lua numbers are doubles where REAL is single precision).
local abs = math.abs
local kp, ki, kd, dt = 2.4, 0.6, 0.05, 0.01
local kept_pv, kept_integral, kept_prev_error = 20.0, 0.0, 0.0
local tick = 0

function scan()
    tick = tick + 1
    local setpoint = tick % 10 < 5 and 50.0 or 80.0
    local pv, integral, prev_error = kept_pv, kept_integral, kept_prev_error
    local kp, ki, kd, dt = kp, ki, kd, dt
    local iae = 0.0
    for _ = 1, 1000 do
        local err = setpoint - pv
        integral = integral + ki * err * dt
        if integral > 100.0 then integral = 100.0 elseif integral < -100.0 then integral = -100.0 end
        local derivative = (err - prev_error) / dt
        local out = kp * err + integral + kd * derivative
        if out > 100.0 then out = 100.0 elseif out < 0.0 then out = 0.0 end
        prev_error = err
        pv = pv + (out - pv) * 0.02
        iae = iae + abs(err) * dt
    end
    kept_pv, kept_integral, kept_prev_error = pv, integral, prev_error
    return iae
end
