-- installed_host.lua EXPECTED: run by an installed kest-host, with no
-- LUA_CPATH set. The module the host's require loads must be the installed
-- one, EXPECTED, found through the folder the host derives from where it
-- was installed; and it must work on the host's own images.
local cpath_file = dofile(arg[0]:gsub("[^/]*$", "") .. "cpath_file.lua")
local expected = assert(arg[1], "usage: installed_host.lua EXPECTED")
local found = cpath_file("kest_anm")
if found ~= expected then
  io.stderr:write(("the host finds kest_anm at %s, not at %s\n"):format(tostring(found), expected))
  os.exit(1)
end
local anm = require("kest_anm")
local photo = image.new(2, 1)
photo:set(0, 0, 0x102030)
photo:set(1, 0, 0xF0E0D0)
anm.ReduceColor(0, { 0x000000, 0xFFFFFF }, photo, photo.width, photo.height)
assert(photo:get(0, 0) == 0x000000 and photo:get(1, 0) == 0xFFFFFF, "ReduceColor in the installed host")
print("kest-host found and ran " .. found)
