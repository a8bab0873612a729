-- A photo in N colours of its own (16 unless given), picked by
-- image.palette: each pixel on its nearest colour (left) and with each
-- pixel's colour error carried to the next (right), the colours in a strip
-- below, the most used first.
--   kest-host examples/palette.lua INPUT OUTPUT [N]
local input, output, n = arg[1], arg[2], tonumber(arg[3] or "16")
if not input or not output or input == output or not n then
  io.stderr:write("usage: kest-host examples/palette.lua INPUT OUTPUT [N] (OUTPUT not INPUT)\n")
  os.exit(2)
end
local anm = require("kest_anm")

local photo = image.load(input)
local width, height = photo.width, photo.height
local palette = image.palette(photo, n)
local nearest, carried = photo:clone(), photo:clone()
anm.ReduceColor(0, palette, nearest, width, height)
anm.ReduceColor(1, palette, carried, width, height)

local STRIP = 24
local sheet = image.new(2 * width, height + STRIP, 0xFFFFFF)
sheet:paste(nearest, 0, 0)
sheet:paste(carried, width, 0)
for i, colour in ipairs(palette) do
  local left = math.floor((i - 1) * 2 * width / #palette)
  local right = math.floor(i * 2 * width / #palette)
  sheet:paste(image.new(right - left, STRIP, colour), left, height)
end
sheet:save(output)
print(("wrote %s (%d colours)"):format(output, #palette))
