-- A two-colour gradient map: every pixel of the photo replaced by the
-- colour at its brightness on a ramp from a shadow colour (black) to a light
-- colour (white). One ColorEmboss call does it: the frame starts filled with
-- the shadow colour, and a grey copy of the photo is the weight map, so a
-- pixel of brightness v moves from the shadow colour toward the light one
-- with weight v. MAP.png, if given, receives the grey map.
--   kest-host examples/gradient_map.lua INPUT.png OUTPUT.png [MAP.png]
local input, output, map_output = arg[1], arg[2], arg[3]
if not input or not output or input == output or input == map_output then
  io.stderr:write("usage: kest-host examples/gradient_map.lua INPUT.png OUTPUT.png [MAP.png] (outputs not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local SHADOW, LIGHT = 0x142850, 0xF5C26B

-- The photo's brightness as a grey image: red = green = blue = v, with
-- v = (77 red + 150 green + 29 blue) / 256, rounded down (0 to 255).
local function grey_copy(photo)
  local grey = image.new(photo.width, photo.height)
  for y = 0, photo.height - 1 do
    for x = 0, photo.width - 1 do
      local colour = photo:get(x, y)
      local r, g, b = math.floor(colour / 0x10000), math.floor(colour / 0x100) % 0x100, colour % 0x100
      grey:set(x, y, math.floor((77 * r + 150 * g + 29 * b) / 256) * 0x010101)
    end
  end
  return grey
end

local photo = image.load(input)
local width, height = photo.width, photo.height
local grey = grey_copy(photo)

-- Where v is not 0 the map's red is v: the pixel goes from SHADOW toward
-- LIGHT with weight v. Where v is 0 red and green are 0: weight 255 toward
-- the second colour, SHADOW itself.
local frame = image.new(width, height, SHADOW)
anm.ColorEmboss(LIGHT, SHADOW, frame, grey, width, height)

frame:save(output)
print("wrote " .. output)
if map_output then
  grey:save(map_output)
  print("wrote " .. map_output)
end
