-- A duotone: the photo in greys, its shadows tinted deep blue and its
-- highlights warm cream, steered by a weight map made from the photo's own
-- brightness. MAP.png, if given, receives that map.
--   kest-host examples/duotone.lua INPUT.png OUTPUT.png [MAP.png]
local input, output, map_output = arg[1], arg[2], arg[3]
if not input or not output or input == output or input == map_output then
  io.stderr:write("usage: kest-host examples/duotone.lua INPUT.png OUTPUT.png [MAP.png] (outputs not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local HIGHLIGHT, SHADOW = 0xFFE4A0, 0x1B2A6B

-- Greys first, with the module itself: the nearest of the 256 greys to a
-- colour (by the sum of channel differences) is the middle of its channels.
local greys = {}
for level = 0, 255 do greys[#greys + 1] = level * 0x010101 end
local photo = image.load(input)
local width, height = photo.width, photo.height
anm.ReduceColor(0, greys, photo, width, height)

-- The map: above middle grey, red weighs toward the highlight colour (up to
-- 255 at white); below it, green under 255 weighs toward the shadow colour
-- (fully at black). Middle grey stays as it is.
local map = image.new(width, height)
for y = 0, height - 1 do
  for x = 0, width - 1 do
    local level = photo:get(x, y) % 256
    if level >= 128 then
      map:set(x, y, (2 * level - 255) * 0x10000 + 0xFF00)
    else
      map:set(x, y, 2 * level * 0x100)
    end
  end
end
anm.ColorEmboss(HIGHLIGHT, SHADOW, photo, map, width, height)

photo:save(output)
print("wrote " .. output)
if map_output then
  map:save(map_output)
  print("wrote " .. map_output)
end
