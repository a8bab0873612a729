-- Every way a call can end in an error, many times over (the count is the
-- first argument). Run under memcheck it shows that no palette storage is
-- lost or freed while in use, whichever way the error travels.
local t = require("harness")
require("kest_anm")

local rounds = tonumber(arg and arg[1]) or 20
local original = { 0x11808080, 0x22404040, 0x33C0C0C0 }
local buffer = t.buffer(original, 4)
local short = t.buffer({ 0, 0 })

local function hole_palette(index)
  local palette = { 0x000000, 0xFFFFFF, 0x808080, 0x0000FF }
  palette[2] = nil
  return setmetatable(palette, { __index = index })
end

local token = {}
local cases = {
  { "palette missing", function() kest.anm.ReduceColor(1) end },
  { "buffer missing", function() kest.anm.ReduceColor(1, { 1, 2, 3 }) end },
  { "null light buffer", function() kest.anm.ReduceColor(1, { 1, 2, 3 }, t.null(), 3, 1) end },
  { "buffer too small", function() kest.anm.ReduceColor(1, { 1, 2, 3 }, short, 3, 1) end },
  { "empty palette", function() kest.anm.ReduceColor(1, {}, buffer, 3, 1) end },
  { "__index raises a table", function() kest.anm.ReduceColor(0, hole_palette(function() error(token) end), buffer, 3, 1) end },
  { "__index collects then raises", function()
      kest.anm.ReduceColor(0, hole_palette(function() collectgarbage() error("late") end), buffer, 3, 1)
    end },
  { "__index yields", function()
      local co = coroutine.create(function()
        kest.anm.ReduceColor(0, hole_palette(function() coroutine.yield() end), buffer, 3, 1)
      end)
      local ok, message = coroutine.resume(co)
      if not ok then error(message, 0) end
    end },
  { "map missing", function() kest.anm.ColorEmboss(0, 0, buffer) end },
  { "map too small", function() kest.anm.ColorEmboss(0, 0, buffer, short, 3, 1) end },
}

for round = 1, rounds do
  for _, case in ipairs(cases) do
    local ok = pcall(case[2])
    if round == 1 then t.check(case[1] .. " raises", ok, false) end
  end
  -- A call that succeeds while __index collects garbage mid-read.
  local scratch = t.buffer(original)
  kest.anm.ReduceColor(0, hole_palette(function() collectgarbage() return 0xFFFFFF end), scratch, 3, 1)
  if round == 1 then
    t.check("collect during read", t.pixels(scratch, 3), { 0x11808080, 0x22000000, 0x33FFFFFF })
  end
end
t.check("buffer after every error", t.pixels(buffer, 3), original)
t.check("guard bytes", t.bytes(buffer, 12, 4), string.rep("\165", 4))
collectgarbage()
t.finish()
