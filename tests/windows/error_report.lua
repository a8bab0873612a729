-- error_report.lua: a module error caught, then one left to end the script.
-- The caught message's bytes go to stdout in hex; the host reports the other
-- on stderr. The Linux kest-host and kest-host.exe must print the same.
local anm = require("kest_anm")
local img = image.new(2, 1)
local ok, message = pcall(anm.ReduceColor, 0, {}, img, 2, 1)
assert(not ok)
print((message:gsub(".", function(c) return string.format("%02X", c:byte()) end)))
anm.ReduceColor(0, {}, img, 2, 1)
