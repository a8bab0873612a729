-- README.md and README.ja.md against the module as built and against each
-- other: both document the functions the module registers, under the same
-- headings; both show every error text the module raises, in UTF-8 and as
-- its Shift_JIS bytes, and no text it does not raise; every Lua string
-- escape they give for matching an error is a piece of a real message; both
-- carry the project's version; each links to the other.
--   lua5.1 tests/docs/readmes.lua SOURCE_DIR VERSION ICONV
-- with the module and testbuf on LUA_CPATH.
local source, version, iconv = arg[1], arg[2], arg[3]
local testbuf = require("testbuf")
local anm = require("kest_anm")

local failures = 0
local function check(ok, message)
  if not ok then
    failures = failures + 1
    print("FAIL " .. message)
  end
end

local function read(path)
  local file = assert(io.open(source .. "/" .. path, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

local function to_utf8(shift_jis)
  local path = os.tmpname()
  local file = assert(io.open(path, "wb"))
  file:write(shift_jis)
  file:close()
  local pipe = assert(io.popen(("'%s' -f CP932 -t UTF-8 '%s'"):format(iconv, path)))
  local text = pipe:read("*a")
  local ok = pipe:close()
  os.remove(path)
  assert(ok and text ~= "", "iconv failed")
  return text
end

local function hex(bytes)
  return (bytes:gsub(".", function(c) return ("%02X "):format(c:byte()) end):gsub(" $", ""))
end

-- A text as the READMEs show it, from the bytes the module raises: the
-- UTF-8 reading and the hex of the bytes after " : ", with the sizes of the
-- too-small texts (raised here as 12 and 8) written N and M.
local function documented(message)
  local prefix, tail = message:match("^(kest::[%w_]+ : )(.*)$")
  assert(prefix, "not one of the module's own texts: " .. message)
  local text = to_utf8(message):gsub(" 12 ", " N "):gsub(" 8 ", " M ")
  local bytes = hex(tail):gsub("20 31 32 20", "20 N 20"):gsub("20 38 20", "20 M 20")
  return { text = text, hex = bytes, raw = message }
end

local function raised(f, ...)
  local ok, message = pcall(f, ...)
  assert(not ok, "the call did not raise")
  return message
end

-- The palette allocation cannot be made to fail in the shipped module: its
-- text comes from the source, a C string of \x escapes.
local function c_string(header, name)
  local literals = header:match(name .. "%[%] =(.-);")
  assert(literals, name .. " not found")
  local bytes = {}
  for literal in literals:gmatch('"(.-)"') do
    local i = 1
    while i <= #literal do
      local digits = literal:match("^\\x(%x+)", i)
      if digits then
        local value = tonumber(digits, 16)
        assert(value < 256, "escape out of range in " .. name)
        bytes[#bytes + 1] = string.char(value)
        i = i + 2 + #digits
      else
        assert(literal:sub(i, i) ~= "\\", "unexpected escape in " .. name)
        bytes[#bytes + 1] = literal:sub(i, i)
        i = i + 1
      end
    end
  end
  return table.concat(bytes)
end

local header = read("binding/messages.h")
local empty_message = raised(anm.ReduceColor, 0, {}, testbuf.new(4), 1, 1)
check(c_string(header, "kEmptyPalette") == empty_message, "the header reader does not read kEmptyPalette as raised")
local texts = {
  documented(c_string(header, "kPaletteAllocationFailed")),
  documented(empty_message),
  documented(raised(anm.ReduceColor, 0, { 0 }, testbuf.new(8), 3, 1)),
  documented(raised(anm.ColorEmboss, 0, 0, testbuf.new(8), testbuf.new(12), 3, 1)),
  documented(raised(anm.ColorEmboss, 0, 0, testbuf.new(12), testbuf.new(8), 3, 1)),
}
-- The READMEs give the too-small bytes once, for 引数3, and say that 引数4
-- differs in the fifth byte, 34.
check(texts[3].hex == texts[4].hex, "ReduceColor's and ColorEmboss's 引数3 texts differ")
check(texts[5].hex == texts[3].hex:gsub("^(%x%x %x%x %x%x %x%x )33", "%134"),
  "引数4 is not 引数3 with 34 as its fifth byte")

local functions = {}
for name, value in pairs(anm) do
  if type(value) == "function" then functions[#functions + 1] = name end
end
table.sort(functions)

local function set_string(t)
  table.sort(t)
  return table.concat(t, ", ")
end

local headings = {}
for _, path in ipairs({ "README.md", "README.ja.md" }) do
  local text = read(path)
  local flat = text:gsub("%s+", " ")

  local signatures, names = {}, {}
  for line in text:gmatch("[^\n]+") do
    local signature = line:match("^##+ `(kest%.anm%.[%w_]+%b())`")
    if signature then
      signatures[#signatures + 1] = signature
      names[#names + 1] = signature:match("^kest%.anm%.([%w_]+)")
    end
  end
  headings[path] = set_string(signatures)
  check(set_string(names) == table.concat(functions, ", "),
    ("%s documents the functions [%s], the module registers [%s]"):format(path, set_string(names),
      table.concat(functions, ", ")))

  for _, t in ipairs(texts) do
    check(flat:find(t.text, 1, true), path .. " lacks the text " .. t.text)
    if t ~= texts[4] and t ~= texts[5] then
      check(flat:find(t.hex, 1, true), path .. " lacks the bytes " .. t.hex .. " of " .. t.text)
    end
  end
  -- Every text of the module's own that a README shows is one it raises.
  for shown in text:gmatch("kest::[%w_]+ : [^\n`\"]+") do
    local known = false
    for _, t in ipairs(texts) do known = known or shown == t.text end
    check(known, path .. " shows a text the module does not raise: " .. shown)
  end

  local escapes = 0
  for literal in text:gmatch('"([^"\n]*\\%d[^"\n]*)"') do
    escapes = escapes + 1
    local decoded = assert(loadstring('return "' .. literal .. '"'))()
    local found = false
    for _, t in ipairs(texts) do found = found or t.raw:find(decoded, 1, true) ~= nil end
    check(found, path .. ": \"" .. literal .. "\" is in none of the module's texts")
  end
  check(escapes > 0, path .. " shows no escaped bytes to match an error with")

  local versions = 0
  for found in text:gmatch("kest_anm%-(%d+%.%d+%.%d+)") do
    versions = versions + 1
    check(found == version, ("%s names version %s, the project is %s"):format(path, found, version))
  end
  check(versions > 0, path .. " names no version")
end
check(headings["README.md"] == headings["README.ja.md"],
  ("the function headings differ:\n  README.md:    %s\n  README.ja.md: %s"):format(headings["README.md"],
    headings["README.ja.md"]))
local function opening(path) return read(path):sub(1, 300) end
check(opening("README.md"):find("(README.ja.md)", 1, true), "README.md does not open with a link to README.ja.md")
check(opening("README.ja.md"):find("(README.md)", 1, true), "README.ja.md does not open with a link to README.md")

print(("%d texts, %d functions, version %s: %s"):format(#texts, #functions, version,
  failures == 0 and "both READMEs agree" or failures .. " failed"))
if failures > 0 then os.exit(1) end
