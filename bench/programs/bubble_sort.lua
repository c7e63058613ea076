-- Twin of bubble_sort.st.
local data = {}
for i = 1, 200 do data[i] = 0 end
local seed = 1

function scan()
    for i = 1, 200 do
        seed = (seed * 1103 + 12345) % 32768
        data[i] = seed
    end
    for i = 1, 199 do
        local swapped = false
        for j = 1, 200 - i do
            if data[j] > data[j + 1] then
                data[j], data[j + 1] = data[j + 1], data[j]
                swapped = true
            end
        end
        if not swapped then
            break
        end
    end
    return data[1] + data[200]
end
