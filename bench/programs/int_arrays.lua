-- Twin of int_arrays.st: the arrays indexed from 1.
local cells, flags = {}, {}
for k = 1, 256 do cells[k] = 0 end
for k = 1, 64 do flags[k] = 0 end
local tick = 0

function scan()
    tick = tick + 1
    local t, cells, flags = tick, cells, flags
    local total = 0
    for i = 0, 3999 do
        local x = (i * 31 + t * 17) % 1000
        local k = x % 256
        local cell = (cells[k + 1] + x) % 65536
        cells[k + 1] = cell
        local w = (x * 73) & 0x0FF0
        local f = k // 4 + 1
        local flag = flags[f] ~ w
        flags[f] = flag
        total = total + cell + (w & flag)
    end
    return total
end
