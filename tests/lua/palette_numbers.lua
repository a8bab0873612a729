-- How palette numbers become entries, in the interpreter at hand: the module
-- converts them itself (truncation toward zero, 0 outside the 64-bit range
-- and for NaN), so the 32-bit Windows build, whose x87 arithmetic and
-- 64-bit integer helpers differ from x86-64's, must give the same entries.
-- A one-entry palette paints the single pixel with that entry's bytes.
local t = require("harness")
require("kest_anm")

local cases = {
  { "0xFF0000", 0xFF0000 }, { "0x123456", 0x123456 }, { "-1", 0xFFFFFF },
  { "-1.5", 0xFFFFFF }, -- toward zero, so -1
  { "-0x123456", 0xEDCBAA }, { "0x1000000 + 5", 0x000005 }, { "2^53 + 0x123456", 0x123456 },
  { "-2^40 + 5", 0x000005 }, { "255.9", 0x0000FF }, { "-0.5", 0x000000 }, { "true", 0x000000 },
  { "{}", 0x000000 }, { "'0x10'", 0x000010 }, { "' 258 '", 0x000102 }, { "'12abc'", 0x000000 },
  { "1e30", 0x000000 }, { "0/0", 0x000000 }, { "1/0", 0x000000 }, { "-1/0", 0x000000 },
  { "2^63", 0x000000 }, { "-2^63", 0x000000 }, { "2^63 - 1024", 0xFFFC00 }, { "-2^63 + 1024", 0x000400 },
  { "2^62 + 2^23", 0x800000 }, { "2^31 + 0x42", 0x000042 }, { "-2^31 - 1", 0xFFFFFF },
  { "2^32 + 0.75", 0x000000 }, { "4294967295.5", 0xFFFFFF },
}

for _, case in ipairs(cases) do
  local entry = assert(loadstring("return " .. case[1]))()
  local buffer = t.buffer({ 0x77ABCDEF }, 4)
  kest.anm.ReduceColor(0, { entry }, buffer, 1, 1)
  t.check("palette entry " .. case[1], t.pixels(buffer, 1)[1], 0x77000000 + case[2])
  t.check("palette entry " .. case[1] .. ": guard bytes", t.bytes(buffer, 4, 4), string.rep("\165", 4))
end

t.finish()
