-- Both functions at work on a small buffer: a 4 x 2 image of greys and
-- colours, reduced to a three-colour palette in each mode, then tinted.
local testbuf = require("testbuf")
local anm = require("kest_anm")

local W, H = 4, 2
local colours = {
  0xFF202020, 0xFF606060, 0xFFA0A0A0, 0xFFE0E0E0,
  0xFFC03020, 0xFF30C040, 0xFF2040C0, 0xFF808080,
}

local function make_buffer(pixels)
  local bytes = {}
  for i, p in ipairs(pixels) do
    bytes[i] = string.char(p % 256, math.floor(p / 256) % 256, math.floor(p / 65536) % 256,
      math.floor(p / 16777216) % 256)
  end
  return testbuf.new(4 * #pixels, table.concat(bytes))
end

local function show(title, buffer)
  local bytes = testbuf.get(buffer, 0, 4 * W * H)
  print(title)
  for y = 0, H - 1 do
    local row = {}
    for x = 0, W - 1 do
      local b, g, r = bytes:byte(4 * (y * W + x) + 1, 4 * (y * W + x) + 3)
      row[#row + 1] = string.format("%02X%02X%02X", r, g, b)
    end
    print("  " .. table.concat(row, " "))
  end
end

local palette = { 0x000000, 0xFFFFFF, 0xC02020 }
show("input (RRGGBB, row by row):", make_buffer(colours))

local image = make_buffer(colours)
anm.ReduceColor(0, palette, image, W, H)
show("ReduceColor mode 0 (nearest) with black, white, red:", image)

image = make_buffer(colours)
anm.ReduceColor(1, palette, image, W, H)
show("ReduceColor mode 1 (error carried to the next pixel):", image)

-- The map's red steers toward the first colour, its green (255 - weight)
-- toward the second; red 0 with green 255 leaves a pixel alone.
local map = make_buffer({
  0x00FF0000, 0x00800000, 0x00000000, 0x0000FF00,
  0x00008000, 0x00000000, 0x00400000, 0x0000FF00,
})
image = make_buffer(colours)
anm.ColorEmboss(0x3050FF, 0xFFD020, image, map, W, H)
show("ColorEmboss toward 3050FF (map red) and FFD020 (map green):", image)

local ok, message = pcall(anm.ReduceColor, 0, "not a table", image, W, H)
print("a bad palette is reported: " .. tostring(message))
