-- The image library in the script's own terms, run by every kest-host build:
-- kest-host image_library.lua SCRATCH_FOLDER [ROUNDS]
-- ROUNDS repeats the erroring calls, for the memcheck run.
local scratch, rounds = arg[1], tonumber(arg[2] or "3")
assert(scratch, "usage: kest-host image_library.lua SCRATCH_FOLDER [ROUNDS]")
os.execute("mkdir -p '" .. scratch .. "'")
local photo_path = (arg[0]:match("^(.*)/[^/]*$") or ".") .. "/../../assets/chelsea.png"
local anm = require("kest_anm")

local checks, failures = 0, 0
local function check(condition, what)
  checks = checks + 1
  if not condition then
    failures = failures + 1
    io.stderr:write("FAILED: " .. what .. "\n")
  end
end

local function same(got, want, what)
  check(got == want, what .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end

-- new, get and set in the module's layout.
do
  local img = image.new(3, 2)
  same(img.width, 3, "width")
  same(img.height, 2, "height")
  same(tostring(img), "image 3 x 2", "tostring")
  local colour, alpha = img:get(2, 1)
  same(colour, 0, "new: black by default")
  same(alpha, 255, "new: opaque by default")
  colour, alpha = image.new(1, 1, 0x123456, 9):get(0, 0)
  same(colour, 0x123456, "new: colour")
  same(alpha, 9, "new: alpha")
  img:set(1, 0, 0x7F123456, 0)
  colour, alpha = img:get(1, 0)
  same(colour, 0x123456, "set: bits above 23 ignored")
  same(alpha, 0, "set: alpha")
  img:set(1, 0, 0xABCDEF)
  same(select(2, img:get(1, 0)), 255, "set: opaque without an alpha")
  same(img:set(0, 0, 0), nil, "set returns nothing")
end

-- clone copies, and the copy is independent.
do
  local original = image.new(2, 2, 0x445566, 77)
  local copy = original:clone()
  copy:set(0, 0, 0xFFFFFF)
  same(original:get(0, 0), 0x445566, "clone: original untouched")
  same(copy:get(0, 0), 0xFFFFFF, "clone: copy changed")
  same(select(2, copy:get(1, 1)), 77, "clone: alpha copied")
  same(copy.width * 10 + copy.height, 22, "clone: size")
end

-- An image is a pixel buffer for the module, exactly width x height pixels:
-- the module's size check accepts it and rejects one more row.
do
  local img = image.new(3, 2, 0x808080, 42)
  same(select("#", anm.ReduceColor(0, { 0x000000, 0xFFFFFF }, img, 3, 2)), 3, "ReduceColor returns three")
  local colour, alpha = img:get(2, 1)
  same(colour, 0xFFFFFF, "ReduceColor repaints the image")
  same(alpha, 42, "ReduceColor leaves alpha")
  local ok, message = pcall(anm.ReduceColor, 0, { 0 }, img, 3, 3)
  check(not ok and message:find("36", 1, true) and message:find("24", 1, true),
    "one row more than the block holds is refused: " .. tostring(message))
  local map = image.new(3, 2, 0xFF0000)
  anm.ColorEmboss(0x0000FF, 0x00FF00, img, map, 3, 2)
  same(img:get(0, 0), 0x0000FF, "ColorEmboss under a full-red map")
end

-- save returns the image; load gives back every byte, alpha included.
do
  local img = image.new(4, 3)
  for y = 0, 2 do
    for x = 0, 3 do img:set(x, y, (x * 0x40 + y) * 0x10101 + 0x10203, (x + 4 * y) * 20) end
  end
  local path = scratch .. "/library.png"
  check(rawequal(img:save(path), img), "save returns the image")
  local back = image.load(path)
  same(back.width * 10 + back.height, 43, "load: size")
  for y = 0, 2 do
    for x = 0, 3 do
      local c1, a1 = img:get(x, y)
      local c2, a2 = back:get(x, y)
      same(c2 * 256 + a2, c1 * 256 + a1, "load after save at " .. x .. "," .. y)
    end
  end
  local photo = image.load(photo_path)
  same(photo.width * 1000 + photo.height, 451300, "the bundled photo's size")
end

-- Broken files, so that libpng's error paths run under memcheck too.
local function write_file(name, bytes)
  local path = scratch .. "/" .. name
  local file = assert(io.open(path, "wb"))
  file:write(bytes)
  file:close()
  return path
end
local photo_file = assert(io.open(photo_path, "rb"))
local photo_bytes = photo_file:read("*a")
photo_file:close()
local truncated = write_file("half.png", photo_bytes:sub(1, math.floor(#photo_bytes / 2)))
local empty = write_file("empty.png", "")
local jpeg = write_file("jpeg.png", "\255\216\255\224\0\16JFIF\0")

-- Errors: a clear message, and nothing changed.
local error_cases = {
  { "load: truncated", function() image.load(truncated) end, "truncated PNG file" },
  { "load: empty", function() image.load(empty) end, "empty file, not a PNG file" },
  { "load: a JPEG", function() image.load(jpeg) end, "not a PNG file (it looks like a JPEG)" },
  { "new: zero width", function() image.new(0, 1) end, "width must be a whole number from 1 to" },
  { "new: fractional height", function() image.new(2, 1.5) end, "height must be a whole number from 1 to" },
  { "new: not a number", function() image.new("wide", 1) end, "number expected" },
  { "new: too many pixels", function() image.new(65536, 65536) end, "pixels are more than the limit" },
  { "new: alpha too big", function() image.new(1, 1, 0, 256) end, "alpha must be a whole number from 0 to 255" },
  { "get: x past the right", function() image.new(3, 2):get(3, 0) end, "x must be a whole number from 0 to 2" },
  { "get: negative y", function() image.new(3, 2):get(0, -1) end, "y must be a whole number from 0 to 1" },
  { "set: no colour", function() image.new(3, 2):set(0, 0) end, "number expected" },
  { "method on a non-image", function() image.new(1, 1).get({}, 0, 0) end, "image expected" },
  { "load: missing file", function() image.load(scratch .. "/missing.png") end,
    "image.load: " .. scratch .. "/missing.png: cannot open (No such file or directory)" },
  { "load: a directory", function() image.load(scratch) end, "is a directory" },
  { "load: no path", function() image.load() end, "string expected" },
  { "save: into a file", function() image.new(1, 1):save(photo_path .. "/x.png") end,
    "cannot write a file in its folder (Not a directory)" },
}
for _ = 1, rounds do
  for _, case in ipairs(error_cases) do
    local name, call, wanted = case[1], case[2], case[3]
    local ok, message = pcall(call)
    check(not ok and tostring(message):find(wanted, 1, true) ~= nil,
      name .. ": wanted '" .. wanted .. "', got " .. tostring(message))
  end
end

print(string.format("%d checks, %d failed", checks, failures))
if failures > 0 then os.exit(1) end
