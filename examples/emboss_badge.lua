-- An emboss-style tint: the script draws a relief, a bevelled frame and a
-- ring in the middle lit from the top left, as a weight map; the module
-- tints the lit slopes toward a warm light and the shaded ones toward a dark
-- brown, and leaves flat ground alone. MAP.png, if given, receives the map.
--   kest-host examples/emboss_badge.lua INPUT.png OUTPUT.png [MAP.png]
local input, output, map_output = arg[1], arg[2], arg[3]
if not input or not output or input == output or input == map_output then
  io.stderr:write("usage: kest-host examples/emboss_badge.lua INPUT.png OUTPUT.png [MAP.png] (outputs not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local LIGHT, SHADE = 0xFFF4D0, 0x2A1A08
local STRENGTH = 220 -- the weight of a slope that faces the light (or away) squarely

local photo = image.load(input)
local width, height = photo.width, photo.height
local size = math.min(width, height)
local bevel = math.max(2, math.floor(size * 0.05))
local cx, cy = (width - 1) / 2, (height - 1) / 2
local radius, half_thickness = size * 0.32, size * 0.06

-- How squarely the surface at (x, y) faces the light: 1 lit, -1 shaded, 0
-- flat or edge-on.
local function facing(x, y)
  local top, left, bottom, right = y, x, height - 1 - y, width - 1 - x
  local nearest_edge = math.min(top, left, bottom, right)
  if nearest_edge < bevel then
    if nearest_edge == top or nearest_edge == left then return 0.8 end
    return -0.8
  end
  local dx, dy = x - cx, y - cy
  local distance = math.sqrt(dx * dx + dy * dy)
  local offset = (distance - radius) / half_thickness
  if distance == 0 or math.abs(offset) >= 1 then return 0 end
  -- A rounded ridge: its slope tilts outward beyond the ridge line and
  -- inward inside it; the light comes from the top left, (-1, -1).
  local tilt = math.sin(math.pi / 2 * offset)
  return -tilt * (dx + dy) / distance / math.sqrt(2)
end

local map = image.new(width, height, 0x00FF00)
for y = 0, height - 1 do
  for x = 0, width - 1 do
    local face = facing(x, y)
    local weight = math.floor(math.abs(face) * STRENGTH + 0.5)
    if weight > 0 and face > 0 then
      map:set(x, y, weight * 0x10000)
    elseif weight > 0 then
      map:set(x, y, (255 - weight) * 0x100)
    end
  end
end
anm.ColorEmboss(LIGHT, SHADE, photo, map, width, height)

photo:save(output)
print("wrote " .. output)
if map_output then
  map:save(map_output)
  print("wrote " .. map_output)
end
