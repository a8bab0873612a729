-- kernel_choice.lua MODULE CAP: the test-only build MODULE, held at kernel
-- set CAP ("scalar", "sse4.1" or "avx2"), runs that set, or what the CPU offers
-- when that is less; and the shipped module (CAP "none") exports no way to
-- change its choice.
local t = require("harness")
local testbuf = require("testbuf")

local module, cap = arg[1], arg[2]
assert(module and cap, "usage: kernel_choice.lua MODULE CAP")
local rank = { scalar = 1, ["sse4.1"] = 2, avx2 = 3, avx512 = 4 }

local offered = testbuf.kernels(module, false)
if cap == "none" then
  t.check("the shipped module has no kernel query", offered, nil)
else
  local expected = rank[offered] < rank[cap] and offered or cap
  t.check(("calls run %s (this CPU offers %s)"):format(expected, offered), testbuf.kernels(module, true), expected)
end
t.finish()
