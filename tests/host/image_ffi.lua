-- LuaJIT's FFI with the image library and the module, the routes the
-- documentation gives, run by luajit (with kest_image) and kest-host-luajit:
--   an image's pixels read and written through ffi.cast of the image;
--   pixels in FFI memory handed to the module as a light userdata made by
--   image.pointer, since the module takes userdata and a cdata is not one;
--   FFI pixels copied into an image, whose size the module checks.
local ffi = require("ffi")
local image = require("kest_image")
local anm = require("kest_anm")

local checks, failures = 0, 0
local function same(got, want, what)
  checks = checks + 1
  if got ~= want then
    failures = failures + 1
    io.stderr:write("FAILED: " .. what .. ": got " .. tostring(got) .. ", want " .. tostring(want) .. "\n")
  end
end

-- An image is a full userdata: ffi.cast gives the address of its block.
do
  local img = image.new(3, 2, 0x112233, 44)
  local pixels = ffi.cast("uint8_t*", img)
  same(pixels[0] * 0x1000000 + pixels[1] * 0x10000 + pixels[2] * 0x100 + pixels[3], 0x33221100 + 44,
    "the block through a pointer: blue, green, red, alpha")
  pixels[4 * 5 + 2] = 0xFF  -- the red of pixel (2, 1)
  same(img:get(2, 1), 0xFF2233, "a write through the pointer is the image's")
end

-- Four pixels, dark, light, dark, light, with alpha 7, in FFI memory.
local width, height = 2, 2
local function ffi_pixels()
  local buffer = ffi.new("uint8_t[?]", width * height * 4)
  for k = 0, width * height - 1 do
    local level = k % 2 == 0 and 0x40 or 0xC0
    buffer[4 * k], buffer[4 * k + 1], buffer[4 * k + 2], buffer[4 * k + 3] = level, level, level, 7
  end
  return buffer
end
local function bytes(pointer, count)
  local parts = {}
  for i = 0, count - 1 do parts[#parts + 1] = string.format("%02X", pointer[i]) end
  return table.concat(parts, " ")
end
local black_and_white = "00 00 00 07 FF FF FF 07 00 00 00 07 FF FF FF 07"

-- A cdata is not a userdata: the module refuses it, as a pointer or not.
do
  local buffer = ffi_pixels()
  for _, value in ipairs({ buffer, ffi.cast("void*", buffer) }) do
    local ok, message = pcall(anm.ReduceColor, 0, { 0x000000, 0xFFFFFF }, value, width, height)
    same(not ok and message:find("userdata expected, got cdata", 1, true) ~= nil, true,
      "cdata refused: " .. tostring(message))
  end
end

-- A light userdata with the memory's address works, in place.
do
  local buffer = ffi_pixels()
  local light = image.pointer(tonumber(ffi.cast("uintptr_t", buffer)))
  same(type(light), "userdata", "image.pointer gives a userdata")
  anm.ReduceColor(0, { 0x000000, 0xFFFFFF }, light, width, height)
  same(bytes(buffer, 16), black_and_white, "ReduceColor on FFI memory")
  -- The map too: red 255 everywhere moves every pixel to colour1.
  local map = ffi.new("uint8_t[?]", width * height * 4)
  for k = 0, width * height - 1 do map[4 * k + 2] = 255 end
  anm.ColorEmboss(0x102030, 0, light, image.pointer(tonumber(ffi.cast("uintptr_t", map))), width, height)
  same(bytes(buffer, 8), "30 20 10 07 30 20 10 07", "ColorEmboss on FFI memory")
end

-- Copied into an image, the pixels get the module's size check.
do
  local buffer = ffi_pixels()
  local img = image.new(width, height)
  ffi.copy(ffi.cast("uint8_t*", img), buffer, width * height * 4)
  anm.ReduceColor(0, { 0x000000, 0xFFFFFF }, img, width, height)
  local ok = pcall(anm.ReduceColor, 0, { 0 }, img, width, height + 1)
  same(ok, false, "one row too many is refused")
  ffi.copy(buffer, ffi.cast("uint8_t*", img), width * height * 4)
  same(bytes(buffer, 16), black_and_white, "ReduceColor on a copy, copied back")
end

print(string.format("%d checks, %d failed", checks, failures))
if failures > 0 then os.exit(1) end
