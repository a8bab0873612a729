-- A photo in black and white only, each pixel's colour error carried to the
-- next pixel so that greys survive as patterns.
--   kest-host examples/black_and_white.lua INPUT.png OUTPUT.png
local input, output = arg[1], arg[2]
if not input or not output or input == output then
  io.stderr:write("usage: kest-host examples/black_and_white.lua INPUT.png OUTPUT.png (OUTPUT not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local photo = image.load(input)
anm.ReduceColor(1, { 0x000000, 0xFFFFFF }, photo, photo.width, photo.height)
photo:save(output)
print("wrote " .. output)
