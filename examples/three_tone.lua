-- A three-colour gradient map: shadows (black) to a dark colour, middle
-- grey to a bright one, highlights (white) to a light one, in two
-- ColorEmboss calls on a frame filled with the dark colour. The first call
-- ramps the darker half of the greys from DARK to MIDDLE and paints the
-- lighter half MIDDLE exactly (weight 255); the second ramps the lighter
-- half from MIDDLE to LIGHT and leaves the darker half alone (map red 0,
-- green 255).
--   kest-host examples/three_tone.lua INPUT.png OUTPUT.png
local input, output = arg[1], arg[2]
if not input or not output or input == output then
  io.stderr:write("usage: kest-host examples/three_tone.lua INPUT.png OUTPUT.png (OUTPUT not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local DARK, MIDDLE, LIGHT = 0x1A0A3D, 0xD0603C, 0xFFF0C0

local photo = image.load(input)
local width, height = photo.width, photo.height

-- Both maps from the photo's brightness v = (77 red + 150 green + 29 blue)
-- / 256, rounded down (0 to 255).
local lower, upper = image.new(width, height), image.new(width, height)
for y = 0, height - 1 do
  for x = 0, width - 1 do
    local colour = photo:get(x, y)
    local r, g, b = math.floor(colour / 0x10000), math.floor(colour / 0x100) % 0x100, colour % 0x100
    local v = math.floor((77 * r + 150 * g + 29 * b) / 256)
    if v < 128 then
      -- First call: weight 2v toward MIDDLE (at v = 0 red and green are
      -- both 0, weight 255 toward the second colour, DARK). Second call:
      -- red 0, green 255, left alone.
      lower:set(x, y, 2 * v * 0x10000)
      upper:set(x, y, 0x00FF00)
    else
      -- First call: weight 255, MIDDLE exactly. Second call: weight
      -- 2v - 255 (1 to 255) toward LIGHT.
      lower:set(x, y, 0xFF0000)
      upper:set(x, y, (2 * v - 255) * 0x10000)
    end
  end
end

local frame = image.new(width, height, DARK)
anm.ColorEmboss(MIDDLE, DARK, frame, lower, width, height)
anm.ColorEmboss(LIGHT, DARK, frame, upper, width, height)

frame:save(output)
print("wrote " .. output)
