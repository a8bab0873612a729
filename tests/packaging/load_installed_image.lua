-- lua load_installed_image.lua EXPECTED SCRATCH: require("kest_image")
-- resolves, through package.cpath, to the installed file EXPECTED, and its
-- images go through a PNG and a JPEG file and through the installed
-- kest_anm beside it. Runs under PUC Lua 5.1 and LuaJIT.
local expected, scratch = assert(arg[1], "usage: load_installed_image.lua EXPECTED SCRATCH"), assert(arg[2])

local cpath_file = dofile((arg[0]:match("^(.*)[/\\]") or ".") .. "/cpath_file.lua")
local found = cpath_file("kest_image")
assert(found == expected, ("kest_image resolves to %s, expected %s"):format(tostring(found), expected))

local image = require("kest_image")
assert(rawequal(image, _G.image), "require returns the global image")
local anm = require("kest_anm")

local img = image.new(4, 2, 0x808080)
img:set(0, 0, 0x202020)
for _, name in ipairs({ "/installed.png", "/installed.jpg" }) do
  local back = image.load(img:save(scratch .. name) and scratch .. name)
  assert(back.width == 4 and back.height == 2, name .. ": size")
end
anm.ReduceColor(0, image.palette(img, 2), img, img.width, img.height)
assert(img:get(0, 0) == 0x202020 and img:get(3, 1) == 0x808080, "the palette of the image, through kest_anm")
print("loaded " .. found)
