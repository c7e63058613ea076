-- Twin of bool_toggle.st.
local lamps = {}
for i = 1, 2000 do lamps[i] = false end
local tick = 0

function scan()
    tick = tick + 1
    local lamps, t = lamps, tick
    local lit = 0
    for i = 1, 2000 do
        local lamp = lamps[i]
        if (i + t) % 3 == 0 then
            lamp = not lamp
            lamps[i] = lamp
        end
        if lamp then
            lit = lit + 1
        end
    end
    return lit
end
