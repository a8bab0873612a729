-- A photo in the 16 colours of early PC graphics cards, once with each pixel
-- on its own nearest colour (left) and once with each pixel's colour error
-- carried to the next (right), side by side in one image.
--   kest-host examples/retro_palette.lua INPUT.png OUTPUT.png
local input, output = arg[1], arg[2]
if not input or not output or input == output then
  io.stderr:write("usage: kest-host examples/retro_palette.lua INPUT.png OUTPUT.png (OUTPUT not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local PALETTE = {
  0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
  0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
}

local photo = image.load(input)
local width, height = photo.width, photo.height
local nearest, carried = photo:clone(), photo:clone()
anm.ReduceColor(0, PALETTE, nearest, width, height)
anm.ReduceColor(1, PALETTE, carried, width, height)

local both = image.new(2 * width, height)
for y = 0, height - 1 do
  for x = 0, width - 1 do
    both:set(x, y, nearest:get(x, y))
    both:set(width + x, y, carried:get(x, y))
  end
end
both:save(output)
print("wrote " .. output)
