-- Twin of fifo_records.st: the queue a table of records, indexed from 1.
local size = 64
local buf = {}
for k = 1, size do buf[k] = { id = 0, level = 0, alarm = false } end
local kept_head, kept_tail, kept_count, kept_alarms = 0, 0, 0, 0
local tick = 0

function scan()
    tick = tick + 1
    local t, buf, size = tick, buf, size
    local head, tail, count, alarms = kept_head, kept_tail, kept_count, kept_alarms
    local checksum = 0
    for i = 1, 1000 do
        local phase = (i + t) % 7
        if phase < 4 and count < size then
            local r = buf[tail + 1]
            local level = (i * 7 + t) % 100
            r.id, r.level, r.alarm = i, level, level > 80
            tail = (tail + 1) % size
            count = count + 1
        end
        if phase >= 3 and count > 0 then
            local r = buf[head + 1]
            checksum = checksum + r.id * 3 + r.level
            if r.alarm then
                alarms = alarms + 1
            end
            head = (head + 1) % size
            count = count - 1
        end
    end
    kept_head, kept_tail, kept_count, kept_alarms = head, tail, count, alarms
    return checksum
end
