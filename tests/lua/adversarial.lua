-- Scripts that turn the palette read against the module: __index
-- metamethods that raise, re-enter, yield and collect while the reader is
-- in the middle of the table, and a table whose length changes under it.
-- A call that raises must leave its buffer as it was.
local t = require("harness")
require("kest_anm")

local GREYS = { 0x11808080, 0x22404040, 0x33C0C0C0, 0x44101010 }
local function fresh() return t.buffer(GREYS, 8) end

local function unchanged(name, buffer)
  t.check(name .. ": buffer unchanged", t.pixels(buffer, 4), GREYS)
  t.check(name .. ": guard bytes", t.bytes(buffer, 16, 8), string.rep("\165", 8))
end

-- Four entries with a hole at key 2 that `index` answers. The length must
-- still count the hole, or the reader never asks __index.
local function holed(index, entries)
  local palette = entries or { 0x000000, 0xFFFFFF, 0x808080, 0x0000FF }
  local length = #palette
  palette[2] = nil
  assert(#palette == length, "this interpreter's # dropped the hole")
  return setmetatable(palette, { __index = index })
end

-- Whatever __index raises arrives as the very same value, through a full
-- and through a light userdata buffer.
do
  local token = setmetatable({}, { __tostring = function() return "token" end })
  local buffer = fresh()
  local raised = { token, buffer, print, false }
  for _, value in ipairs(raised) do
    for _, light in ipairs({ false, true }) do
      local name = "__index raises a " .. type(value) .. (light and " (light buffer)" or "")
      local target = light and t.light(buffer, 0) or buffer
      local ok, e = pcall(kest.anm.ReduceColor, 1, holed(function() error(value) end), target, 4, 1)
      t.check(name .. ": the same value arrives", not ok and rawequal(e, value), true)
      unchanged(name, buffer)
    end
  end
end

-- __index repaints the same buffer with ReduceColor. The palette is read
-- in full before the outer call touches a pixel, so the outer call sees
-- the inner call's pixels and maps them to the entry __index supplied.
do
  local buffer = fresh()
  local inner_calls = 0
  local palette = holed(function()
    inner_calls = inner_calls + 1
    kest.anm.ReduceColor(0, { 0x123456 }, buffer, 4, 1)
    return 0x123457
  end)
  local b = kest.anm.ReduceColor(0, palette, buffer, 4, 1)
  t.check("re-entry: result", rawequal(b, buffer), true)
  t.check("re-entry: __index ran once", inner_calls, 1)
  t.check("re-entry: pixels", t.pixels(buffer, 4), { 0x11123457, 0x22123457, 0x33123457, 0x44123457 })

  -- The inner call raising (seven pixels do not fit) ends the outer one.
  buffer = fresh()
  palette = holed(function() kest.anm.ReduceColor(0, { 1 }, buffer, 7, 1) end)
  local ok, e = pcall(kest.anm.ReduceColor, 0, palette, buffer, 4, 1)
  t.check("re-entry raising: the inner error arrives",
    not ok and e:find("kest::ReduceColor : ", 1, true) ~= nil and e:find(" 28 ", 1, true) ~= nil, true)
  unchanged("re-entry raising", buffer)
end

-- A yield from __index crosses the C call of the module: the error is the
-- one this interpreter raises for any yield across a C function, learned
-- here from table.sort's comparator (called from C, like __index is).
-- PUC Lua says "metamethod/C-call boundary" with no position; LuaJIT says
-- "C-call boundary" after the position of the yield, which is dropped.
do
  local function text(message) return (string.gsub(message, "^[^:]*:%d+: ", "")) end
  local _, expected = coroutine.resume(coroutine.create(function()
    table.sort({ 3, 1, 2 }, function(a, b) coroutine.yield() return a < b end)
  end))
  expected = text(expected)
  t.check("yield: the interpreter's message is the one expected",
    expected:find("^attempt to yield across ") ~= nil, true)

  local buffer = fresh()
  local co = coroutine.create(function()
    return kest.anm.ReduceColor(0, holed(function() coroutine.yield() return 0 end), buffer, 4, 1)
  end)
  local ok, e = coroutine.resume(co)
  t.check("yield from __index: the call raises", ok, false)
  t.check("yield from __index: the interpreter's own message", type(e) == "string" and text(e), expected)
  t.check("yield from __index: the coroutine is dead", coroutine.status(co), "dead")
  unchanged("yield from __index", buffer)

  -- A coroutine that __index runs to its own end yields nothing across.
  local b = kest.anm.ReduceColor(0, holed(function()
    local inner = coroutine.wrap(function() coroutine.yield(0xFFFFFF) end)
    return inner()
  end), fresh(), 4, 1)
  t.check("a coroutine inside __index", t.pixels(b, 4), { 0x11808080, 0x22000000, 0x33FFFFFF, 0x44000000 })
end

-- Full collections while the palette is read, with the buffer's only
-- reference the argument itself, and steps of the collector at every entry
-- of a longer palette.
do
  local palette = holed(function() collectgarbage() collectgarbage() return 0xFFFFFF end)
  local b = kest.anm.ReduceColor(0, palette, fresh(), 4, 1)
  collectgarbage()
  t.check("full collection during the read", t.pixels(b, 4), { 0x11808080, 0x22000000, 0x33FFFFFF, 0x44000000 })

  local long = {}
  for i = 1, 64 do long[i] = (i % 2 == 0) and 0xFFFFFF or 0x000000 end
  long[32] = nil
  assert(#long == 64)
  setmetatable(long, { __index = function() collectgarbage("step", 1) return 0x808080 end })
  for round = 1, 50 do
    b = kest.anm.ReduceColor(round % 2, long, fresh(), 4, 1)
  end
  t.check("collector steps during the read", t.pixels(b, 4), { 0x11808080, 0x22000000, 0x33FFFFFF, 0x44000000 })
end

-- The length is read once, before the entries. A table that __index
-- shrinks: the keys past the new end are read like any other missing key,
-- through __index, which gives nil for them, so they are entry 0. A table
-- that __index grows (and so rehashes): entries past the old length are
-- not read.
do
  local shrink = holed(function(tbl, k)
    if k ~= 2 then return nil end
    for i = 3, 4 do rawset(tbl, i, nil) end
    return 0xFFFFFF
  end, { 0x0000FF, 0, 0x00FF00, 0xFF0000 })
  local buffer = t.buffer({ 0x0100FF00, 0x02FF0000, 0x030000FF, 0x04FFFFFF })
  kest.anm.ReduceColor(0, shrink, buffer, 4, 1)
  t.check("palette shrunk during the read", t.pixels(buffer, 4), { 0x01000000, 0x02000000, 0x030000FF, 0x04FFFFFF })

  local grow = holed(function(tbl)
    for i = 5, 300 do rawset(tbl, i, 0x0000FF) end
    return 0xFFFFFF
  end, { 0x000000, 0, 0x808080, 0x404040 })
  buffer = t.buffer({ 0x010000FF })
  kest.anm.ReduceColor(0, grow, buffer, 1, 1)
  t.check("palette grown during the read: new entries unread", t.pixels(buffer, 1), { 0x01000000 })
  t.check("palette grown during the read: it did grow", rawget(grow, 300), 0x0000FF)
end

t.finish()
