-- Twin of string_building.st.
local tick = 0

function scan()
    tick = tick + 1
    local t = tick
    local chars = 0
    for i = 1, 50 do
        local speed = (t * 37 + i * 101) % 1500
        local line = "Motor " .. i .. " speed " .. speed
        if speed > 1200 then
            line = line .. " HIGH"
        end
        chars = chars + #line
    end
    return chars
end
