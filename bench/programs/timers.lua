-- Twin of timers.st. The blocks are emulated simply: a TON keeps its start time, a TOF its
-- start time and previous input; `now` is the scan's time in milliseconds.
local function ton(t, input, pt, now)
    if not input then
        t.start = nil
        t.q = false
    else
        if t.start == nil then t.start = now end
        t.q = now - t.start >= pt
    end
end

-- Before the first falling edge there is nothing to time, so Q stays as it is.
local function tof(t, input, pt, now)
    if input then
        t.q = true
        t.start = nil
    else
        if t.prev then t.start = now end
        if t.start ~= nil and now - t.start >= pt then t.q = false end
    end
    t.prev = input
end

local starts, runons = {}, {}
for i = 1, 50 do
    starts[i] = { start = nil, q = false }
    runons[i] = { start = nil, q = false, prev = false }
end
local tick = 0

function scan(now)
    tick = tick + 1
    local t, starts, runons, ton, tof = tick, starts, runons, ton, tof
    local outputs_on = 0
    for i = 1, 50 do
        local sensor = (t + i) % 8 < 3
        local start, runon = starts[i], runons[i]
        ton(start, sensor, 2, now)
        tof(runon, sensor, 3, now)
        if start.q then outputs_on = outputs_on + 1 end
        if runon.q then outputs_on = outputs_on + 1 end
    end
    return outputs_on
end
