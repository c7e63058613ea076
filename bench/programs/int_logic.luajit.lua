-- Twin of int_logic.st for LuaJIT, which has no integer division: x is never negative, so
-- flooring truncates as DINT division does.
local floor = math.floor
local kept_x, kept_flag = 12345, false

function scan()
    local x, flag = kept_x, kept_flag
    local acc, evens = 0, 0
    for i = 1, 4000 do
        x = (x * 1103 + 12345) % 65536
        if x % 2 == 0 and not flag then
            evens = evens + 1
        end
        flag = (x > 32768) ~= flag
        acc = acc + floor(x / 7) - i
    end
    kept_x, kept_flag = x, flag
    return acc
end
