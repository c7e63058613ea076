-- Twin of bubble_sort.st.
local data = {}
for i = 1, 200 do data[i] = 0 end
local seed = 1

function scan()
    local data, s = data, seed
    for i = 1, 200 do
        s = (s * 1103 + 12345) % 32768
        data[i] = s
    end
    seed = s
    for i = 1, 199 do
        local swapped = false
        for j = 1, 200 - i do
            local a, b = data[j], data[j + 1]
            if a > b then
                data[j], data[j + 1] = b, a
                swapped = true
            end
        end
        if not swapped then
            break
        end
    end
    return data[1] + data[200]
end
