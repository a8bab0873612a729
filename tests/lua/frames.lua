-- Both functions on a 1080p photo frame, every call's result compared byte
-- for byte with the one another build wrote (the Linux build's, as the
-- Windows DLLs and the test-only capped builds are checked against it).
--   frames.lua write FRAME ASSETS FOLDER   writes one result file a case
--   frames.lua check FRAME ASSETS FOLDER   compares with those files
-- FRAME is the photo as raw pixels (1920 x 1080, 4 bytes each); ASSETS
-- holds the palettes pal_N.hex, one RRGGBB number a line.
local t = require("harness")
local testbuf = require("testbuf")
require("kest_anm")

local action, frame_file, assets, folder = arg[1], arg[2], arg[3], arg[4]
assert((action == "write" or action == "check") and folder, "usage: frames.lua write|check FRAME ASSETS FOLDER")

local WIDTH, HEIGHT = 1920, 1080
local BYTES = 4 * WIDTH * HEIGHT

-- The whole file, read in pieces until it is all there: LuaJIT's "*a" ends at
-- the first short read, and under wine a read of megabytes can come back
-- short on a loaded machine, which would look like a wrong result.
local function read_file(path)
  local file = assert(io.open(path, "rb"))
  local size = file:seek("end")
  file:seek("set", 0)
  local parts, got, tries = {}, 0, 0
  while got < size and tries < 100 do
    local part = file:read(math.min(size - got, 2 ^ 20))
    if part then
      parts[#parts + 1] = part
      got = got + #part
    else
      tries = tries + 1
      file:seek("set", got)
    end
  end
  file:close()
  assert(got == size, ("%s: read %d of its %d bytes"):format(path, got, size))
  return table.concat(parts)
end

local frame = read_file(frame_file)
assert(#frame == BYTES, frame_file .. " is not a 1920 x 1080 frame")

local function hex_palette(size)
  local palette = {}
  for line in io.lines(assets .. "/pal_" .. size .. ".hex") do
    palette[#palette + 1] = tonumber(line, 16)
  end
  assert(#palette == size)
  return palette
end

-- 600 colours of the frame itself at a fixed stride, repeats and all: a size
-- between the prepared palettes, with the ties a photo's own colours bring.
local function frame_palette(size)
  local palette = {}
  for i = 1, size do
    local b0, b1, b2 = frame:byte(4 * ((i * 3457) % (WIDTH * HEIGHT)) + 1, 4 * ((i * 3457) % (WIDTH * HEIGHT)) + 3)
    palette[i] = b2 * 65536 + b1 * 256 + b0
  end
  return palette
end

-- A weight map in which every branch of the tint occurs (red weights,
-- green weights, pixels left alone), repeating every 997 pixels so that the
-- pattern drifts against the rows and the vector steps.
local function weight_map()
  local pattern = {}
  for i = 0, 996 do
    local red, green = 0, 255
    if i % 3 == 0 then
      red = (i * 7) % 256
    elseif i % 3 == 1 then
      green = (i * 11) % 256
    end
    pattern[#pattern + 1] = string.char((i * 13) % 256, green, red, (i * 5) % 256)
  end
  pattern = table.concat(pattern)
  local map = string.rep(pattern, math.ceil(WIDTH * HEIGHT / 997))
  return map:sub(1, BYTES)
end

local cases = {}
for _, size in ipairs({ 2, 16, 64, 256 }) do
  for mode = 0, 1 do
    cases[#cases + 1] = { ("reduce-%d-mode%d"):format(size, mode), function(buffer)
      kest.anm.ReduceColor(mode, hex_palette(size), buffer, WIDTH, HEIGHT)
    end }
  end
end
for mode = 0, 1 do
  cases[#cases + 1] = { ("reduce-600-mode%d"):format(mode), function(buffer)
    kest.anm.ReduceColor(mode, frame_palette(600), buffer, WIDTH, HEIGHT)
  end }
end
cases[#cases + 1] = { "emboss-map", function(buffer)
  local map_bytes = weight_map()
  local map = testbuf.new(BYTES, map_bytes)
  kest.anm.ColorEmboss(0x3050FF, 0xFFD020, buffer, map, WIDTH, HEIGHT)
  assert(testbuf.get(map, 0, BYTES) == map_bytes, "the map was changed")
end }
cases[#cases + 1] = { "emboss-itself", function(buffer)
  kest.anm.ColorEmboss(0x3050FF, 0xFFD020, buffer, buffer, WIDTH, HEIGHT)
end }

-- The first pixel at which two results differ, found by halving.
local function first_difference(a, b)
  local low, high = 0, WIDTH * HEIGHT - 1
  while low < high do
    local middle = math.floor((low + high) / 2)
    if a:sub(1, 4 * middle + 4) == b:sub(1, 4 * middle + 4) then low = middle + 1 else high = middle end
  end
  return low
end

for _, case in ipairs(cases) do
  local name, run = case[1], case[2]
  local buffer = testbuf.new(BYTES, frame)
  run(buffer)
  local result = testbuf.get(buffer, 0, BYTES)
  local path = folder .. "/" .. name .. ".bgra"
  if action == "write" then
    local file = assert(io.open(path, "wb"))
    file:write(result)
    file:close()
    t.check(name .. " written", true, true)
  else
    local expected = read_file(path)
    local same = result == expected
    if not same then
      local k = first_difference(result, expected)
      io.stderr:write(("%s: first difference at pixel %d (x %d, y %d)\n"):format(name, k, k % WIDTH,
        math.floor(k / WIDTH)))
    end
    t.check(name .. " is byte for byte the reference build's", same, true)
  end
end

t.finish()
