-- kest-host bench/palette_quality.lua IMAGE PALETTES: for each line of
-- PALETTES ("N RRGGBB RRGGBB ..."), the mean L1 distance per pixel (sum of
-- absolute channel differences) between IMAGE and IMAGE after
-- kest.anm.ReduceColor mode 0 with that palette and with image.palette(IMAGE,
-- N). Prints "N theirs ours" a line.
local anm = require("kest_anm")
local img = image.load(arg[1])
local width, height = img.width, img.height

local function mean_distance(palette)
  local reduced = img:clone()
  anm.ReduceColor(0, palette, reduced, width, height)
  local total = 0
  for y = 0, height - 1 do
    for x = 0, width - 1 do
      local a, b = img:get(x, y), reduced:get(x, y)
      total = total + math.abs(math.floor(a / 65536) - math.floor(b / 65536))
        + math.abs(math.floor(a / 256) % 256 - math.floor(b / 256) % 256) + math.abs(a % 256 - b % 256)
    end
  end
  return total / (width * height)
end

for line in io.lines(arg[2]) do
  local n, theirs = nil, {}
  for word in line:gmatch("%S+") do
    if not n then n = tonumber(word) else theirs[#theirs + 1] = tonumber(word, 16) end
  end
  local start = os.clock()
  local ours = image.palette(img, n)
  local seconds = os.clock() - start
  print(string.format("%d %d %.3f %d %.3f %.1f", n, #theirs, mean_distance(theirs), #ours, mean_distance(ours),
    seconds * 1000))
end
