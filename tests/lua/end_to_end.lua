-- The module as a script in a real interpreter sees it.
local t = require("harness")

kest = { keep = true }
local anm = require("kest_anm")
t.check("require returns kest.anm", rawequal(anm, kest.anm), true)
t.check("kest is reused", kest.keep, true)

local BLACK_WHITE = { 0x000000, 0xFFFFFF }

-- Both modes on the documented grey pixels, in a full userdata with guards.
do
  local buffer = t.buffer({ 0x11808080, 0x22808080 }, 8)
  local b, w, h = kest.anm.ReduceColor(0, BLACK_WHITE, buffer, 2, 1)
  t.check("ReduceColor returns its arguments", rawequal(b, buffer) and w == 2 and h == 1, true)
  t.check("nearest", t.pixels(buffer, 2), { 0x11FFFFFF, 0x22FFFFFF })
  buffer = t.buffer({ 0x013C3C3C, 0x02646464, 0x03C8C8C8 }, 8)
  kest.anm.ReduceColor(1, BLACK_WHITE, buffer, 3, 1)
  t.check("carry", t.pixels(buffer, 3), { 0x01FFFFFF, 0x02000000, 0x03FFFFFF })
  t.check("guard bytes", t.bytes(buffer, 12, 8), string.rep("\165", 8))
end

-- Non-integral modes and sizes read as this interpreter's lua_tointeger
-- reads them: truncated on x86-64, rounded to nearest in 32-bit Windows
-- builds of PUC Lua (x87 fistp). string.sub converts its indices the same
-- way, so it tells what to expect.
do
  local function as_integer(x) return #("0123456789"):sub(1, x) end
  for _, mode in ipairs({ 0.9, 1.25, "1.25", 1.5, 1.9 }) do
    local buffer = t.buffer({ 0x013C3C3C, 0x02646464, 0x03C8C8C8 })
    kest.anm.ReduceColor(mode, BLACK_WHITE, buffer, 3, 1)
    local carried = as_integer(mode) == 1
    t.check(("mode %s (reads as %d)"):format(mode, as_integer(mode)), t.pixels(buffer, 3),
      carried and { 0x01FFFFFF, 0x02000000, 0x03FFFFFF } or { 0x01000000, 0x02000000, 0x03FFFFFF })
  end
  for _, width in ipairs({ 1.4, 1.6, 2.5 }) do
    local buffer = t.buffer({ 0x01FFFFFF, 0x02FFFFFF, 0x03FFFFFF })
    kest.anm.ReduceColor(0, { 0x000000 }, buffer, width, 1)
    local expected = { 0x01FFFFFF, 0x02FFFFFF, 0x03FFFFFF }
    for k = 1, as_integer(width) do expected[k] = expected[k] - 0xFFFFFF end
    t.check(("width %s (reads as %d)"):format(width, as_integer(width)), t.pixels(buffer, 3), expected)
  end
end

-- Sizes whose product is 0 or less (modulo 2^32) repaint nothing, so an
-- empty palette is no error there, in either mode.
do
  for _, size in ipairs({ { -1, 4 }, { 4, -1 }, { 65537, 65535 }, { -2 ^ 31, -1 }, { 0, 5 } }) do
    for mode = 0, 1 do
      local buffer = t.buffer({ 0x11223344, 0x55667788 }, 4)
      local ok, e = pcall(kest.anm.ReduceColor, mode, {}, buffer, size[1], size[2])
      local name = ("empty palette, %.0f x %.0f pixels, mode %d"):format(size[1], size[2], mode)
      t.check(name .. ": no error", ok or e, true)
      t.check(name .. ": buffer untouched", t.pixels(buffer, 2), { 0x11223344, 0x55667788 })
    end
  end
end

-- A light userdata at an odd address inside a larger block.
do
  local block = t.buffer({ 0, 0, 0 }, 4)
  kest.anm.ReduceColor(1, { 0x123456 }, t.light(block, 1), 2, 1)
  t.check("light userdata at an odd address", t.bytes(block, 0, 10),
    "\0\86\52\18\0\86\52\18\0\0")
end

-- The emboss tint: red 255 gives the first colour, red 0 green 255 keeps
-- the pixel, black gives the second; the map is left alone.
do
  local image = t.buffer({ 0x10808080, 0x20808080, 0x30808080 }, 4)
  local map = t.buffer({ 0x00FF0000, 0x0000FF00, 0x00000000 })
  local r = kest.anm.ColorEmboss(0x123456, 0xABCDEF, image, map, 3, 1)
  t.check("ColorEmboss returns the image", rawequal(r, image), true)
  t.check("emboss", t.pixels(image, 3), { 0x10123456, 0x20808080, 0x30ABCDEF })
  t.check("map untouched", t.pixels(map, 3), { 0x00FF0000, 0x0000FF00, 0x00000000 })
  t.check("seven arguments return the map", rawequal(kest.anm.ColorEmboss(0, 0, image, map, 0, 0, 7), map), true)
end

-- A table with a hole: the length is this interpreter's answer, and the
-- entries inside it come through __index.
do
  local palette = setmetatable({ 0x000001, nil, 0x000003 }, { __index = function() return 0x000002 end })
  local expected = #palette >= 2 and 0x000002 or 0x000001
  local buffer = t.buffer({ 0x00000002 })
  kest.anm.ReduceColor(0, palette, buffer, 1, 1)
  t.check("hole filled by __index (#palette = " .. #palette .. ")", t.pixels(buffer, 1)[1], expected)
end

-- Errors, with the routine's name as this interpreter reports it.
do
  local buffer = t.buffer({ 0x00808080, 0x00808080 })
  local function reduce(...) kest.anm.ReduceColor(...) end
  local function emboss(...) kest.anm.ColorEmboss(...) end
  t.check_error("palette type", "(table expected, got nil)", reduce, 0, nil, nil)
  t.check_error("buffer type", "(userdata expected, got no value)", reduce, 0, { 1 })
  t.check_error("null light userdata", "(userdata expected, got userdata)", reduce, 0, { 1 }, t.null(), 1, 1)
  t.check_error("empty palette", "kest::ReduceColor : \131\112\131\140\131\98\131\103\130\170\139\243\130\197\130\183\129\66",
    reduce, 0, {}, buffer, 2, 1)
  t.check_error("short buffer", "kest::ReduceColor : \136\248\144\1483\130\204\131o\131b\131t\131@\130\170\143\172\130\179\130\183\130\172\130\220\130\183\129i\149K\151v 12 \131o\131C\131g\129A\142\192\141\219 8 \131o\131C\131g\129j\129B", reduce, 0, { 1 }, buffer, 3, 1)
  t.check_error("map type", "bad argument #4 to 'ColorEmboss' (userdata expected, got nil)",
    emboss, 0, 0, buffer, nil, 1, 1)
  t.check("buffer untouched by errors", t.pixels(buffer, 2), { 0x00808080, 0x00808080 })

  -- Through a tail call the name is lost differently in each runtime; the
  -- message still names the argument.
  local ok, message = pcall(function() return kest.anm.ReduceColor(0, 5) end)
  t.check("tail call error names the argument", not ok and message:find("bad argument #2", 1, true) ~= nil, true)
end

t.finish()
