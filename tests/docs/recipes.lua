-- The gradient-map recipes of docs/recipes.md, run as kest-host runs them,
-- give every pixel the colour the recipe promises: with v the pixel's
-- brightness and w the weight its map gives, each channel is
-- (start * (255 - w) + target * w) div 255.
--   kest-host tests/docs/recipes.lua SOURCE_DIR SCRATCH_DIR (an existing folder)
local source, scratch = arg[1], arg[2]
local photo_path = source .. "/assets/chelsea.png"

local function run(example, output)
  local saved = arg
  arg = { [0] = example, photo_path, output }
  dofile(source .. "/examples/" .. example)
  arg = saved
  return image.load(output)
end

local function channels(colour)
  return math.floor(colour / 0x10000), math.floor(colour / 0x100) % 0x100, colour % 0x100
end

local function mix(from, to, w)
  local fr, fg, fb = channels(from)
  local tr, tg, tb = channels(to)
  local function one(f, t) return math.floor((f * (255 - w) + t * w) / 255) end
  return one(fr, tr) * 0x10000 + one(fg, tg) * 0x100 + one(fb, tb)
end

local photo = image.load(photo_path)
local function brightness(x, y)
  local r, g, b = channels((photo:get(x, y)))
  return math.floor((77 * r + 150 * g + 29 * b) / 256)
end

local failures = 0
local function check(name, result, expected_at)
  local wrong, first = 0, nil
  for y = 0, photo.height - 1 do
    for x = 0, photo.width - 1 do
      local expected = expected_at(brightness(x, y))
      if result:get(x, y) ~= expected then
        wrong = wrong + 1
        first = first or ("(%d, %d): %06X, expected %06X"):format(x, y, result:get(x, y), expected)
      end
    end
  end
  if wrong > 0 then
    failures = failures + 1
    print(("FAIL %s: %d pixels differ, first at %s"):format(name, wrong, first))
  else
    print(("ok   %s: %d pixels"):format(name, photo.width * photo.height))
  end
end

local SHADOW, LIGHT = 0x142850, 0xF5C26B
check("gradient_map.lua", run("gradient_map.lua", scratch .. "/gradient_map.png"), function(v)
  return mix(SHADOW, LIGHT, v)
end)

local DARK, MIDDLE, BRIGHT = 0x1A0A3D, 0xD0603C, 0xFFF0C0
check("three_tone.lua", run("three_tone.lua", scratch .. "/three_tone.png"), function(v)
  if v < 128 then return mix(DARK, MIDDLE, 2 * v) end
  return mix(MIDDLE, BRIGHT, 2 * v - 255)
end)

-- The ramps reach their ends exactly.
assert(mix(SHADOW, LIGHT, 0) == SHADOW and mix(SHADOW, LIGHT, 255) == LIGHT)
assert(mix(DARK, MIDDLE, 0) == DARK and mix(MIDDLE, BRIGHT, 255) == BRIGHT)
if failures > 0 then os.exit(1) end
