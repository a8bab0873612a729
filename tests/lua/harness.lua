-- A few helpers for the Lua test scripts, which run unchanged under PUC Lua
-- 5.1 and LuaJIT.
local testbuf = require("testbuf")

local harness = { failures = 0, checks = 0 }

local function pixels_to_bytes(pixels)
  local bytes = {}
  for i, p in ipairs(pixels) do
    bytes[i] = string.char(p % 256, math.floor(p / 256) % 256, math.floor(p / 65536) % 256,
      math.floor(p / 16777216) % 256)
  end
  return table.concat(bytes)
end

-- A full userdata holding the pixels (0xAARRGGBB numbers) and `guard`
-- further bytes of 0xA5 after them.
function harness.buffer(pixels, guard)
  local bytes = pixels_to_bytes(pixels) .. string.rep("\165", guard or 0)
  return testbuf.new(#bytes, bytes)
end

function harness.pixels(buffer, count, offset)
  local bytes = testbuf.get(buffer, offset or 0, 4 * count)
  local out = {}
  for k = 1, count do
    local b0, b1, b2, b3 = bytes:byte(4 * k - 3, 4 * k)
    out[k] = b0 + b1 * 256 + b2 * 65536 + b3 * 16777216
  end
  return out
end

function harness.bytes(buffer, offset, length)
  return testbuf.get(buffer, offset, length)
end

harness.light = testbuf.light
harness.null = testbuf.null

local function show(value)
  if type(value) == "table" then
    local parts = {}
    for i, v in ipairs(value) do parts[i] = string.format("0x%08X", v) end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  return tostring(value)
end

local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  if #a ~= #b then return false end
  for i = 1, #a do
    if a[i] ~= b[i] then return false end
  end
  return true
end

function harness.check(name, actual, expected)
  harness.checks = harness.checks + 1
  if not same(actual, expected) then
    harness.failures = harness.failures + 1
    io.stderr:write(string.format("FAIL %s: got %s, expected %s\n", name, show(actual), show(expected)))
  end
end

-- f(...) must raise an error whose message ends with `suffix`.
function harness.check_error(name, suffix, f, ...)
  local ok, message = pcall(f, ...)
  harness.checks = harness.checks + 1
  if ok or type(message) ~= "string" or message:sub(-#suffix) ~= suffix then
    harness.failures = harness.failures + 1
    io.stderr:write(string.format("FAIL %s: %s\n  expected an error ending in %q\n", name,
      ok and "no error" or tostring(message), suffix))
  end
end

function harness.finish()
  local passed = harness.checks - harness.failures
  print(string.format("%d passed, %d failed", passed, harness.failures))
  os.exit(harness.failures == 0 and 0 or 1)
end

return harness
