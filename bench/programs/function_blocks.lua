-- Twin of function_blocks.st. The blocks are emulated simply: a TON keeps its start time, a CTU
-- its count, an R_TRIG the previous input; `now` is the scan's time in milliseconds.
local function new_ton() return { start = nil, et = 0, q = false } end
local function new_ctu() return { cv = 0, q = false, prev = false } end
local function new_rtrig() return { prev = false, q = false } end

local function ton(t, input, pt, now)
    if not input then
        t.start = nil
        t.et = 0
        t.q = false
    else
        if t.start == nil then t.start = now end
        t.et = now - t.start
        t.q = t.et >= pt
    end
end

local function ctu(c, cu, r, pv)
    if r then
        c.cv = 0
        c.q = false
    else
        if cu and not c.prev then c.cv = c.cv + 1 end
        c.q = c.cv >= pv
    end
    c.prev = cu
end

local function r_trig(e, clk)
    e.q = clk and not e.prev
    e.prev = clk
end

local delays, counters, edges = {}, {}, {}
for i = 1, 100 do
    delays[i], counters[i], edges[i] = new_ton(), new_ctu(), new_rtrig()
end
local tick = 0

function scan(now)
    tick = tick + 1
    local t, edges, counters, delays = tick, edges, counters, delays
    local r_trig, ctu, ton = r_trig, ctu, ton
    local running, total = 0, 0
    for i = 1, 100 do
        local e, c, d = edges[i], counters[i], delays[i]
        r_trig(e, (t + i) % 4 < 2)
        ctu(c, e.q, c.q, 50)
        ton(d, (t + i) % 16 < 12, 2, now)
        if d.q then
            running = running + 1
        end
        total = total + c.cv
    end
    return total
end
