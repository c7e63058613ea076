-- Twin of int_logic.st.
local x, acc, evens, flag = 12345, 0, 0, false

function scan()
    acc = 0
    evens = 0
    for i = 1, 4000 do
        x = (x * 1103 + 12345) % 65536
        if x % 2 == 0 and not flag then
            evens = evens + 1
        end
        flag = (x > 32768) ~= flag
        acc = acc + x // 7 - i
    end
    return acc
end
