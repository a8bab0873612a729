-- lua load_installed.lua EXPECTED: require("kest_anm") resolves, through
-- package.cpath, to the installed file EXPECTED, and its two functions work
-- on a small buffer. Runs under PUC Lua 5.1 and LuaJIT.
local expected = assert(arg[1], "usage: load_installed.lua EXPECTED")

local cpath_file = dofile((arg[0]:match("^(.*)[/\\]") or ".") .. "/cpath_file.lua")
local found = cpath_file("kest_anm")
assert(found == expected, ("kest_anm resolves to %s, expected %s"):format(tostring(found), expected))

local testbuf = require("testbuf")
local anm = require("kest_anm")
assert(anm == kest.anm, "require returns the kest.anm table")

-- Two pixels (blue, green, red, fourth channel): dark grey and light grey.
local buffer = testbuf.new(8, "\32\32\32\1\224\224\224\2")
anm.ReduceColor(0, { 0x000000, 0xFFFFFF }, buffer, 2, 1)
assert(testbuf.get(buffer, 0, 8) == "\0\0\0\1\255\255\255\2", "ReduceColor repaints with the nearest colour")

-- A map pixel with red 255 moves its pixel all the way to colour1.
local map = testbuf.new(8, "\0\0\255\0\0\0\255\0")
anm.ColorEmboss(0x102030, 0x000000, buffer, map, 2, 1)
assert(testbuf.get(buffer, 0, 8) == "\48\32\16\1\48\32\16\2", "ColorEmboss tints toward colour1")

-- The size check that keeps a host's heap intact is in this build too.
local ok, message = pcall(anm.ReduceColor, 0, { 0 }, buffer, 3, 1)
assert(not ok and message:find("kest::ReduceColor", 1, true), "a too-small buffer raises")

print("loaded " .. found)
