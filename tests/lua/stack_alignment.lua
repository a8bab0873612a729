-- The vector loops entered on every stack alignment a host can give: in a
-- 32-bit Windows host built with MSVC the stack is aligned to 4 bytes only,
-- and a module that assumed 16 would crash on its first aligned spill.
-- testbuf.shifted moves the stack under each call in steps of 4; every
-- result must equal the one from the unshifted call.
local t = require("harness")
local testbuf = require("testbuf")
require("kest_anm")

local COUNT = 4099 -- past every vector width, with a tail
local seed = 12345
local function random_byte()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return math.floor(seed / 65536) % 256
end

local function random_pixels()
  local bytes = {}
  for k = 1, 4 * COUNT do bytes[k] = string.char(random_byte()) end
  return table.concat(bytes)
end

local function random_palette(size)
  local palette = {}
  for i = 1, size do palette[i] = random_byte() * 65536 + random_byte() * 256 + random_byte() end
  return palette
end

local image, map = random_pixels(), random_pixels()
local cases = {}
for _, size in ipairs({ 2, 16, 256 }) do
  local palette = random_palette(size)
  for mode = 0, 1 do
    cases[#cases + 1] = { ("ReduceColor mode %d, %d colours"):format(mode, size), function(buffer)
      kest.anm.ReduceColor(mode, palette, buffer, COUNT, 1)
    end }
  end
end
-- The answer blocks: beyond 65535 entries they take frames from 64 pixels
-- on. Pixels in a few cells keep the calls short.
local dark_bytes = {}
for k = 1, COUNT do
  dark_bytes[k] = string.char(random_byte() % 16, random_byte() % 16, random_byte() % 16, random_byte())
end
local dark = table.concat(dark_bytes)
local large_palette = random_palette(65536)
for mode = 0, 1 do
  cases[#cases + 1] = { ("ReduceColor mode %d, 65536 colours"):format(mode), function(buffer)
    kest.anm.ReduceColor(mode, large_palette, buffer, COUNT, 1)
  end, dark }
end
cases[#cases + 1] = { "ColorEmboss", function(buffer)
  kest.anm.ColorEmboss(0x3050FF, 0xFFD020, buffer, testbuf.new(#map, map), COUNT, 1)
end }
cases[#cases + 1] = { "ColorEmboss on itself", function(buffer)
  kest.anm.ColorEmboss(0x3050FF, 0xFFD020, buffer, buffer, COUNT, 1)
end }

local function run(case, shift)
  local pixels = case[3] or image
  local buffer = testbuf.new(#pixels, pixels)
  testbuf.shifted(shift, case[2], buffer)
  return testbuf.get(buffer, 0, #pixels)
end

for _, case in ipairs(cases) do
  local expected = run(case, 0)
  t.check(case[1] .. " changes the pixels", expected ~= (case[3] or image), true)
  for shift = 4, 28, 4 do
    t.check(("%s, stack moved by %d bytes"):format(case[1], shift), run(case, shift) == expected, true)
  end
end

-- The Windows capped builds also carry aligned stack slots under the
-- module's vector flags (tests/support/aligned_slot.h): a build without its
-- stack settings crashes here on the stacks moved by 4 (32 bits) or by 16
-- (64 bits, a 32- or 64-byte slot).
local function loaded_module_file()
  for template in package.cpath:gmatch("[^;]+") do
    local file = template:gsub("%?", "kest_anm")
    local handle = io.open(file, "rb")
    if handle then
      handle:close()
      return file
    end
  end
end

local function pointer_bits()
  if jit then return (jit.arch == "x64") and 64 or 32 end
  return 8 * string.dump(function() end):byte(9) -- sizeof(size_t) in PUC Lua's header
end

local windows = package.config:sub(1, 1) == "\\"
local file = loaded_module_file()
if windows and testbuf.kernels(file, false) then
  local rank = { scalar = 1, ["sse4.1"] = 2, avx2 = 3, avx512 = 4 }
  local offered = rank[testbuf.kernels(file, false)]
  local slots = {
    { "sse4.1 file", offered >= 2 },
    { "sse4.1 attribute", offered >= 2 },
    { "avx2 file", offered >= 3 and pointer_bits() == 64 },
    { "avx512 file", offered >= 4 },
  }
  for _, slot in ipairs(slots) do
    local kernel, runs = slot[1], slot[2]
    local expected = testbuf.aligned_slot(file, kernel, 20261226)
    t.check(kernel .. " aligned slot runs where the CPU and the build have it", expected ~= nil, runs)
    if expected then
      for shift = 4, 28, 4 do
        t.check(("%s aligned slot, stack moved by %d bytes"):format(kernel, shift),
          testbuf.shifted(shift, testbuf.aligned_slot, file, kernel, 20261226), expected)
      end
    end
  end
end

t.finish()
