-- Why mode 1 is not a dither: a smooth grey ramp, dark at the top and light
-- at the bottom, through a palette of four greys, once with each pixel on its
-- nearest grey (left) and once with each pixel's error carried to the next
-- (right). The carry takes one pixel's error to the next pixel and no further,
-- so a row of one grey becomes one short repeating pattern (often two greys
-- in turn), the same on every row: the ramp comes out as bands, solid ones and
-- ones of fine stripes, not as an even mix of the two nearest greys.
--   kest-host examples/carry_streaks.lua OUTPUT.png
local output = arg[1]
if not output then
  io.stderr:write("usage: kest-host examples/carry_streaks.lua OUTPUT.png\n")
  os.exit(2)
end
local anm = require("kest_anm")

local GREYS = { 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF }
local WIDTH, HEIGHT = 200, 256

-- Row y is the grey y: 0 (black) at the top, 255 (white) at the bottom.
local ramp = image.new(WIDTH, HEIGHT)
for y = 0, HEIGHT - 1 do
  for x = 0, WIDTH - 1 do
    ramp:set(x, y, y * 0x010101)
  end
end

local nearest, carried = ramp:clone(), ramp:clone()
anm.ReduceColor(0, GREYS, nearest, WIDTH, HEIGHT)
anm.ReduceColor(1, GREYS, carried, WIDTH, HEIGHT)

-- The ramp itself, then the two results, with white gaps between.
local GAP = 8
local all = image.new(3 * WIDTH + 2 * GAP, HEIGHT, 0xFFFFFF)
all:paste(ramp, 0, 0)
all:paste(nearest, WIDTH + GAP, 0)
all:paste(carried, 2 * (WIDTH + GAP), 0)
all:save(output)
print("wrote " .. output)
