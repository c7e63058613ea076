-- Twin of matrix_product.st: each matrix a table of rows.
local n = 20
local a, b, c = {}, {}, {}
for i = 1, n do
    a[i], b[i], c[i] = {}, {}, {}
end
local tick = 0

function scan()
    tick = (tick + 1) % 1000
    local n, a, b, c, t = n, a, b, c, tick
    for i = 1, n do
        local ai, bi = a[i], b[i]
        for j = 1, n do
            ai[j] = ((2 * i + j + t) % 9) * 0.25
            bi[j] = (i * j + 3 * j + t) % 7 - 3.0
        end
    end
    for i = 1, n do
        local ai, ci = a[i], c[i]
        for j = 1, n do
            local s = 0.0
            for k = 1, n do
                s = s + ai[k] * b[k][j]
            end
            ci[j] = s
        end
    end
    local trace = 0.0
    for i = 1, n do
        trace = trace + c[i][i]
    end
    return trace
end
