-- Twin of bool_toggle.st.
local lamps = {}
for i = 1, 2000 do lamps[i] = false end
local tick = 0

function scan()
    tick = tick + 1
    local lit = 0
    for i = 1, 2000 do
        if (i + tick) % 3 == 0 then
            lamps[i] = not lamps[i]
        end
        if lamps[i] then
            lit = lit + 1
        end
    end
    return lit
end
