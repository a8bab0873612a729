-- The image library in the script's own terms, run by every kest-host build
-- and, as the kest_image module, by lua5.1 and luajit:
-- kest-host image_library.lua SCRATCH_FOLDER [ROUNDS]
-- lua5.1 image_library.lua SCRATCH_FOLDER [ROUNDS]   (kest_image on LUA_CPATH)
-- ROUNDS repeats the erroring calls, for the memcheck run.
local scratch, rounds = arg[1], tonumber(arg[2] or "3")
assert(scratch, "usage: image_library.lua SCRATCH_FOLDER [ROUNDS]")
-- kest-host answers this with its own library, the interpreters load the
-- module; either way the global `image` is the same table.
local image = require("kest_image")
assert(rawequal(image, _G.image), "require('kest_image') is the global image")
-- Folders made and removed through the system's shell: cmd on Windows.
local windows = package.config:sub(1, 1) == "\\"
local function make_folder(path)
  if windows then
    os.execute('mkdir "' .. path:gsub("/", "\\") .. '" 2>nul')
  else
    os.execute("mkdir -p '" .. path .. "'")
  end
end
local function remove_folder(path)
  if windows then
    os.execute('rmdir /s /q "' .. path:gsub("/", "\\") .. '" 2>nul')
  else
    os.execute("rm -rf '" .. path .. "'")
  end
end
make_folder(scratch)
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

-- The pixels of `img` as one string of colour numbers, for comparisons.
local function dump(img)
  local parts = {}
  for y = 0, img.height - 1 do
    for x = 0, img.width - 1 do
      local colour, alpha = img:get(x, y)
      parts[#parts + 1] = string.format("%06X/%d", colour, alpha)
    end
  end
  return table.concat(parts, " ")
end

-- An image whose every pixel differs: colour 0x0000yx, alpha 100 + x.
local function numbered(width, height)
  local img = image.new(width, height)
  for y = 0, height - 1 do
    for x = 0, width - 1 do img:set(x, y, y * 16 + x, 100 + x) end
  end
  return img
end

-- JPEG: saved by extension, read back by content, opaque, close to the
-- original on a smooth picture.
do
  local img = image.new(16, 8)
  for y = 0, 7 do
    for x = 0, 15 do img:set(x, y, (x * 16) * 0x10000 + (y * 32) * 0x100 + 128, 7) end
  end
  local path = scratch .. "/smooth.JPG"
  check(rawequal(img:save(path, 95), img), "save as JPEG returns the image")
  local back = image.load(path)
  same(back.width * 100 + back.height, 1608, "JPEG: size")
  local total, alpha = 0, 255
  for y = 0, 7 do
    for x = 0, 15 do
      local c1 = img:get(x, y)
      local c2, a2 = back:get(x, y)
      for shift = 0, 16, 8 do
        total = total + math.abs(math.floor(c1 / 2 ^ shift) % 256 - math.floor(c2 / 2 ^ shift) % 256)
      end
      if a2 ~= 255 then alpha = a2 end
    end
  end
  check(total / (16 * 8 * 3) <= 4, "JPEG: close to the original, mean channel difference " .. total / 384)
  same(alpha, 255, "JPEG: no alpha, so opaque")
end

-- crop copies the rectangle, alpha included, into a new image.
do
  local img = numbered(5, 4)
  local crop = img:crop(1, 2, 3, 2)
  same(tostring(crop), "image 3 x 2", "crop: size")
  same(dump(crop), "000021/101 000022/102 000023/103 000031/101 000032/102 000033/103",
    "crop: pixels")
  crop:set(0, 0, 0xFFFFFF)
  same(img:get(1, 2), 0x21, "crop: a copy, not a view")
  same(dump(img:crop(0, 0, 5, 4)), dump(img), "crop: the whole image")
end

-- paste copies pixels as they are (alpha too, no blending), clipped to the
-- target; it returns the target.
do
  local cases = {
    -- x, y, pixels of a 4 x 3 black target after pasting a 2 x 2 numbered image
    { 1, 1, "000000/255 000000/255 000000/255 000000/255 000000/255 000000/100 000001/101 000000/255 "
      .. "000000/255 000010/100 000011/101 000000/255" },
    { -1, -1, "000011/101 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 "
      .. "000000/255 000000/255 000000/255 000000/255" },
    { 3, 2, "000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 "
      .. "000000/255 000000/255 000000/255 000000/100" },
    { 4, 0, "000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 "
      .. "000000/255 000000/255 000000/255 000000/255" },
    { -2, 0, "000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 000000/255 "
      .. "000000/255 000000/255 000000/255 000000/255" },
  }
  for _, case in ipairs(cases) do
    local target = image.new(4, 3)
    check(rawequal(target:paste(numbered(2, 2), case[1], case[2]), target), "paste returns the target")
    same(dump(target), case[3], "paste at " .. case[1] .. "," .. case[2])
  end
  -- Into itself, in every direction: as if from a copy taken first.
  for _, offset in ipairs({ { 1, 1 }, { -1, -1 }, { 2, -1 }, { -2, 1 }, { 0, 1 }, { 0, -1 }, { 1, 0 } }) do
    local img, copy = numbered(4, 3), numbered(4, 3)
    img:paste(img, offset[1], offset[2])
    copy:paste(numbered(4, 3), offset[1], offset[2])
    same(dump(img), dump(copy), "paste into itself at " .. offset[1] .. "," .. offset[2])
  end
end

-- grey: R = G = B = (77 R + 150 G + 29 B + 128) / 256, alpha kept, a new
-- image.
do
  local img = image.new(6, 1)
  local colours = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x336699 }
  local levels = { 77, 149, 29, 255, 0, math.floor((77 * 0x33 + 150 * 0x66 + 29 * 0x99 + 128) / 256) }
  for x = 0, 5 do img:set(x, 0, colours[x + 1], 10 * x) end
  local grey = image.grey(img)
  for x = 0, 5 do
    local colour, alpha = grey:get(x, 0)
    same(colour, levels[x + 1] * 0x010101, "grey of " .. string.format("%06X", colours[x + 1]))
    same(alpha, 10 * x, "grey keeps alpha")
  end
  same(img:get(0, 0), 0xFF0000, "grey leaves its input")
end

-- list: the regular files of a folder, in byte order, optionally those
-- whose name matches a Lua pattern.
do
  local folder = scratch .. "/listing"
  remove_folder(folder)
  make_folder(folder .. "/sub.png")
  for _, name in ipairs({ "b.png", "a.PNG", "c.jpg", "notes.txt", "Z.png" }) do
    local file = assert(io.open(folder .. "/" .. name, "wb"))
    file:close()
  end
  same(table.concat(image.list(folder), ","), "Z.png,a.PNG,b.png,c.jpg,notes.txt", "list: every file, byte order")
  same(table.concat(image.list(folder, "%.png$"), ","), "Z.png,b.png", "list: a pattern")
  same(table.concat(image.list(folder, "%.[pP][nN][gG]$"), ","), "Z.png,a.PNG,b.png", "list: either case")
  same(#image.list(folder, "^x"), 0, "list: nothing matches")
  -- The functions it uses are its own, whatever the script does later.
  local find = string.find
  string.find = function() error("replaced") end
  local ok, names = pcall(image.list, folder, "%.jpg$")
  string.find = find
  check(ok and names[1] == "c.jpg", "list: unaffected by a replaced string.find: " .. tostring(names))
end

-- palette: exactly the image's colours when it has at most n of them, the
-- most used first; n colours at most otherwise; the same answer each time.
do
  local img = image.new(4, 2, 0x102030)
  img:set(0, 0, 0xFF0000)
  img:set(1, 0, 0xFF0000)
  img:set(2, 0, 0x0000FF)
  same(table.concat(image.palette(img, 8), ","), table.concat({ 0x102030, 0xFF0000, 0x0000FF }, ","),
    "palette: the image's colours, most used first")
  same(#image.palette(img, 3), 3, "palette: n distinct colours")
  same(#image.palette(img, 2), 2, "palette: n of more colours")
  same(image.palette(image.new(2, 2, 0xABCDEF), 1)[1], 0xABCDEF, "palette: one colour")

  local photo = image.load(photo_path)
  local palette = image.palette(photo, 16)
  same(#palette, 16, "palette of the photo: 16 colours")
  same(table.concat(image.palette(photo, 16), ","), table.concat(palette, ","), "palette: deterministic")
  local distinct = {}
  for _, colour in ipairs(palette) do
    check(colour >= 0 and colour <= 0xFFFFFF and colour % 1 == 0, "palette: colour numbers")
    distinct[colour] = true
  end
  local count = 0
  for _ in pairs(distinct) do count = count + 1 end
  same(count, 16, "palette: no colour twice")
end

-- pointer: a light userdata holding an address, for memory a script holds
-- outside any userdata (see the FFI script for its use).
do
  same(type(image.pointer(4096)), "userdata", "pointer gives a light userdata")
  check(image.pointer(4096) == image.pointer(4096), "pointer: the same address is the same value")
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
image.load(photo_path):save(scratch .. "/photo.jpg")
local jpeg_file = assert(io.open(scratch .. "/photo.jpg", "rb"))
local jpeg_bytes = jpeg_file:read("*a")
jpeg_file:close()
local cut_jpeg = write_file("cut.jpg", jpeg_bytes:sub(1, math.floor(#jpeg_bytes / 2)))

-- Errors: a clear message, and nothing changed.
local error_cases = {
  { "load: truncated", function() image.load(truncated) end, "truncated PNG file" },
  { "load: empty", function() image.load(empty) end, "empty file, not an image" },
  { "load: a cut JPEG", function() image.load(jpeg) end, "truncated JPEG file" },
  { "load: a cut JPEG file", function() image.load(cut_jpeg) end, "truncated JPEG file" },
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
  { "save: JPEG into a file", function() image.new(1, 1):save(photo_path .. "/x.jpg") end,
    "cannot write a file in its folder (Not a directory)" },
  { "save: unknown type", function() image.new(1, 1):save(scratch .. "/x.bmp") end,
    "unknown file type: the name must end in .png, .jpg or .jpeg" },
  { "save: quality for PNG", function() image.new(1, 1):save(scratch .. "/x.png", 80) end,
    "a quality is for JPEG files only" },
  { "crop: x past the right", function() image.new(3, 2):crop(3, 0, 1, 1) end, "x must be a whole number from 0 to 2" },
  { "crop: too wide", function() image.new(3, 2):crop(1, 0, 3, 1) end, "width must be a whole number from 1 to 2" },
  { "crop: no height", function() image.new(3, 2):crop(0, 1, 1, 0) end, "height must be a whole number from 1 to 1" },
  { "paste: not an image", function() image.new(3, 2):paste({}, 0, 0) end, "image expected" },
  { "paste: fractional x", function() image.new(3, 2):paste(image.new(1, 1), 0.5, 0) end, "x must be a whole number" },
  { "grey: not an image", function() image.grey("photo.png") end, "image expected" },
  { "list: missing folder", function() image.list(scratch .. "/no-such-folder") end,
    "image.list: " .. scratch .. "/no-such-folder: cannot open the folder (No such file or directory)" },
  { "list: a file", function() image.list(photo_path) end, "image.list: " .. photo_path .. ": not a folder" },
  { "list: bad pattern", function() image.list(scratch, "%.png%") end,
    "image.list: bad pattern '%.png%': malformed pattern (ends with '%')" },
  { "list: pattern not a string", function() image.list(scratch, {}) end, "string expected" },
  { "palette: no colours", function() image.palette(image.new(1, 1), 0) end, "n must be a whole number from 1 to 4096" },
  { "palette: too many", function() image.palette(image.new(1, 1), 4097) end, "n must be a whole number from 1 to 4096" },
  { "palette: not an image", function() image.palette({}, 4) end, "image expected" },
  { "pointer: zero", function() image.pointer(0) end, "an address must be a whole number from 1 to 2^48 - 1" },
  { "pointer: fraction", function() image.pointer(4096.5) end, "an address must be a whole number" },
  { "pointer: too high", function() image.pointer(2 ^ 48) end, "an address must be a whole number" },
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
