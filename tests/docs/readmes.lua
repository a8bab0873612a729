-- The documents a script author reads, against the module as built and
-- against their Japanese versions. README.md and README.ja.md: both document
-- the functions the module registers, under the same headings; both show
-- every error text the module raises, in UTF-8, as its Shift_JIS bytes and in
-- Lua decimal escapes, and no text it does not raise; every escape they give
-- for matching an error is a piece of a real message; the Lua snippets whose
-- results they show give those results. Every English document and its
-- Japanese version (tests/docs/translations.lua) have answering headings,
-- name the same library calls and show the same texts; every document
-- carries the project's version where it names one; each README links to
-- the other.
--   lua5.1 tests/docs/readmes.lua SOURCE_DIR VERSION ICONV (or luajit: the
--   READMEs' claims of either are checked in it)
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
  -- What a script matches a text by: its Japanese, the too-small texts'
  -- up to their sizes, where "（" begins.
  local matched = tail:match("^(.-)\129\105") or tail
  return { text = text, hex = bytes, raw = message, matched = matched }
end

local function decimal_escapes(bytes)
  return (bytes:gsub(".", function(c) return "\\" .. c:byte() end))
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

-- The Lua blocks of a document, in order.
local function lua_blocks(text)
  local blocks = {}
  for block in text:gmatch("```lua\n(.-)```") do blocks[#blocks + 1] = block end
  return blocks
end

local function block_with(text, marker)
  for _, block in ipairs(lua_blocks(text)) do
    if block:find(marker, 1, true) then return block end
  end
end

-- A buffer of one pixel with the width and height an image has.
local function one_pixel_image()
  local img = testbuf.new(4)
  debug.setmetatable(img, { __index = { width = 1, height = 1 } })
  return img
end

-- Runs a snippet as the script "script.lua", with the globals given and
-- what it prints collected into lines; returns the lines and the
-- snippet's globals.
local function run_snippet(code, globals)
  local lines = {}
  local env = setmetatable({}, { __index = _G })
  for name, value in pairs(globals) do env[name] = value end
  env.print = function(...)
    local words = {}
    for i = 1, select("#", ...) do words[i] = tostring((select(i, ...))) end
    local printed = table.concat(words, "\t")
    for line in (printed .. "\n"):gmatch("(.-)\n") do lines[#lines + 1] = line end
  end
  local chunk = assert(loadstring(code, "=script.lua"))
  setfenv(chunk, env)
  chunk()
  return lines, env
end

local texts -- the module's texts, read below
local lua_interpreter = arg[-1]

-- The file require("kest_anm") loaded: the first on package.cpath.
local function module_path()
  for template in package.cpath:gmatch("[^;]+") do
    local candidate = template:gsub("%?", "kest_anm")
    local file = io.open(candidate, "rb")
    if file then
      file:close()
      return candidate
    end
  end
  error("kest_anm is on no template of package.cpath")
end

local function shell_quote(s) return "'" .. s:gsub("'", "'\\''") .. "'" end

-- The snippets whose results the READMEs promise.
local function check_snippets(path, text)
  -- The blocks that show what they print ("--> " lines), the '?' ones
  -- among them: each "--> " line is what the lines above it print, in
  -- order; a line ending in "…" is the start of one.
  local shown_blocks, named = 0, false
  for _, block in ipairs(lua_blocks(text)) do
    if block:find("\n%-%-> ") then
      shown_blocks = shown_blocks + 1
      named = named or block:find("to '?'", 1, true) ~= nil
      local printed = run_snippet(block, { img = one_pixel_image() })
      local next_line = 1
      for shown in block:gmatch("%-%-> ([^\n]*)") do
        local flat = shown:gsub("%s+", " ")
        local start = shown:match("^(.-)%s*…")
        start = start and start:gsub("%s+", " ")
        local found = false
        while not found and next_line <= #printed do
          local line = printed[next_line]:gsub("%s+", " ")
          found = line == flat or (start ~= nil and line:sub(1, #start) == start)
          next_line = next_line + 1
        end
        check(found, ("%s: the snippet does not print %q (it prints %q)"):format(path, shown,
          table.concat(printed, " / ")))
      end
    end
  end
  check(named, path .. " shows no call named '?'")
  check(shown_blocks >= 2, path .. " shows the '?' name but not how to get the real one")

  -- The matching block finds the empty palette's error and mends it.
  block = block_with(text, "EMPTY_PALETTE, 1, true")
  check(block, path .. " shows no match of the empty-palette error")
  if block then
    local _, env = run_snippet(block, { anm = anm, img = one_pixel_image(), palette = {} })
    check(#env.palette == 2, path .. ": the matching snippet does not catch the empty palette's error")
  end

  -- A Shift_JIS character with 0x5C as its second byte, in a literal: the
  -- lexer eats the 0x5C, as the READMEs say of 表示.
  check(text:find("95 5C 8E A6", 1, true) and text:find("95 8E A6", 1, true), path .. " does not show 表示's bytes")
  -- PUC Lua drops the 0x5C and keeps the rest; LuaJIT refuses the literal.
  -- Likewise for a path with single backslashes, as the common mistakes say.
  check(text:find('`"C:\\scripts\\?.dll"`', 1, true) and text:find("`C:scripts?.dll`", 1, true)
    and text:gsub("%s+", " "):find("invalid escape sequence", 1, true),
    path .. " does not show what a path with single backslashes becomes")
  for literal, puc_reading in pairs({ ['"\149\92\142\166"'] = "\149\142\166",
    ['"C:\\scripts\\?.dll"'] = "C:scripts?.dll" }) do
    local chunk, problem = loadstring("return " .. literal)
    if jit then
      check(not chunk and problem:find("invalid escape sequence", 1, true),
        ("LuaJIT reads %s otherwise than the READMEs say: %s"):format(literal, tostring(problem)))
    else
      check(chunk and chunk() == puc_reading, ("PUC Lua reads %s otherwise than the READMEs say"):format(literal))
    end
  end
  -- The tail call that loses the name in LuaJIT, not in PUC Lua.
  check(text:find("`return kest.anm.ReduceColor(…)`", 1, true), path .. " does not warn of the tail call")
  local _, tail_message = pcall(function() return anm.ReduceColor(0, "red", one_pixel_image(), 1, 1) end)
  check(tail_message:find(jit and "to '?'" or "to 'ReduceColor'", 1, true),
    "a tail call names the function otherwise than the READMEs say: " .. tail_message)
  for _, t in ipairs(texts) do
    for i = 1, #t.raw - 1 do
      local lead = t.raw:byte(i)
      if (lead >= 0x81 and lead <= 0x9F) or (lead >= 0xE0 and lead <= 0xFC) then
        check(t.raw:byte(i + 1) ~= 0x5C, "a module text has a 0x5C second byte, which the READMEs say none has")
      end
    end
  end

  -- The script-folder block loads the module from the script's folder, run
  -- from another folder with nothing else on package.cpath; as the READMEs
  -- warn, not from a script whose name has a 0x5C second byte (ソ.lua).
  block = block_with(text, 'debug.getinfo(1, "S")')
  check(block, path .. " shows no script-folder snippet")
  if block then
    local folder = os.tmpname()
    os.remove(folder)
    assert(os.execute("mkdir " .. shell_quote(folder)) == 0)
    assert(os.execute(("cp %s %s/kest_anm.so"):format(shell_quote(module_path()), shell_quote(folder))) == 0)
    for name, expected in pairs({ ["script.lua"] = "loaded", ["\131\92.lua"] = "not found" }) do
      local script = assert(io.open(folder .. "/" .. name, "wb"))
      script:write((block:gsub("%?%.dll", "?.so"):gsub("local anm = require", "local found, anm = pcall(require")
        :gsub('require%("kest_anm"%)', 'require, "kest_anm")')),
        '\nio.write(found and anm == kest.anm and "loaded" or "not found")\n')
      script:close()
      local pipe = assert(io.popen(("cd / && LUA_CPATH='' %s %s 2>&1"):format(shell_quote(lua_interpreter),
        shell_quote(folder .. "/" .. name))))
      local output = pipe:read("*a")
      pipe:close()
      check(output == expected, ("%s: the script-folder snippet in %q gives %q, not %q"):format(path, name, output,
        expected))
    end
    os.execute("rm -rf " .. shell_quote(folder))
  end

  -- The bitness block tells a 32-bit DLL from a 64-bit one and from a
  -- broken file, read from PE headers made here, and this host's bitness.
  block = block_with(text, "local function dll_bits")
  check(block, path .. " shows no way to tell a DLL's bitness")
  if block then
    local function pe(machine)
      local at = 0x80
      return "MZ" .. ("\0"):rep(58) .. string.char(at, 0, 0, 0) .. ("\0"):rep(at - 64) .. "PE\0\0"
        .. string.char(machine % 256, math.floor(machine / 256)) .. ("\0"):rep(200)
    end
    local cases = { { pe(0x14C), 32 }, { pe(0x8664), 64 }, { pe(0x1C4), nil }, { "MZ garbage", nil },
      { "garbage", nil }, { pe(0x8664):sub(1, 0x84), nil } }
    -- Its functions as globals of the snippet, its closing print (of a path
    -- on Windows) left out.
    local code = block:gsub("\nprint%(.-\n", "\n"):gsub("local function (%w+)", "function %1")
    local _, env = run_snippet(code, {})
    for i, case in ipairs(cases) do
      local file_name = os.tmpname()
      local file = assert(io.open(file_name, "wb"))
      file:write(case[1])
      file:close()
      local bits = env.dll_bits(file_name)
      os.remove(file_name)
      check(bits == case[2], ("%s: dll_bits says %s of header %d, not %s"):format(path, tostring(bits), i,
        tostring(case[2])))
    end
    -- This process's bitness from the module's ELF class: 1 for 32 bits, 2 for 64.
    local module_file = assert(io.open(module_path(), "rb"))
    local class = module_file:read(5):byte(5)
    module_file:close()
    check(env.host_bits() == 32 * class, ("%s: host_bits says %s in a %d-bit process"):format(path,
      tostring(env.host_bits()), 32 * class))
  end
end

local header = read("binding/messages.h")
local empty_message = raised(anm.ReduceColor, 0, {}, testbuf.new(4), 1, 1)
check(c_string(header, "kEmptyPalette") == empty_message, "the header reader does not read kEmptyPalette as raised")
texts = {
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
  -- A text shown cut short ("kest::ReduceColor : …") is the start of one.
  for shown in text:gmatch("kest::[%w_]+ : [^\n`\"]+") do
    local start = shown:match("^(.-)…$")
    local known = false
    for _, t in ipairs(texts) do
      known = known or shown == t.text or (start ~= nil and t.text:sub(1, #start) == start)
    end
    check(known, path .. " shows a text the module does not raise: " .. shown)
  end

  -- A literal with escaped bytes above 127 is for matching a message.
  local escapes = 0
  for literal in text:gmatch('"([^"\n]*\\%d[^"\n]*)"') do
    local decoded = assert(loadstring('return "' .. literal .. '"'))()
    if decoded:find("[\128-\255]") then
      escapes = escapes + 1
      local found = false
      for _, t in ipairs(texts) do found = found or t.raw:find(decoded, 1, true) ~= nil end
      check(found, path .. ": \"" .. literal .. "\" is in none of the module's texts")
    end
  end
  check(escapes > 0, path .. " shows no escaped bytes to match an error with")
  -- Each text's Japanese in decimal escapes, byte for byte as raised (the
  -- too-small ones up to their sizes).
  for _, t in ipairs(texts) do
    local wanted = '"' .. decimal_escapes(t.matched) .. '"'
    check(text:find(wanted, 1, true), path .. " lacks the escapes " .. wanted .. " of " .. t.text)
  end

  check(text:find("kest_anm%-%d+%.%d+%.%d+"), path .. " names no version")
  check_snippets(path, text)
end
check(headings["README.md"] == headings["README.ja.md"],
  ("the function headings differ:\n  README.md:    %s\n  README.ja.md: %s"):format(headings["README.md"],
    headings["README.ja.md"]))
-- The headings of a document, outside its code blocks.
local function headings_of(text)
  local found = {}
  for line in text:gsub("```.-```", ""):gmatch("[^\n]+") do
    if line:match("^#+ ") then found[#found + 1] = line end
  end
  return found
end

-- The library calls a document names (`image.load`, `img:save`,
-- `kest.anm.ReduceColor`), and the lines of its fenced blocks that are not
-- code (messages, reports, command output), which a translation shows as
-- they are.
local function calls_of(text)
  local found = {}
  for call in text:gmatch("[%w_]*[%.:]?[%w_]+[%.:][%w_]+%(") do
    if call:match("^image[%.:]") or call:match("^img:") or call:match("^kest%.anm%.") then
      found[call] = true
    end
  end
  return found
end

local function shown_lines_of(text)
  local found = {}
  for kind, body in text:gmatch("```(%w*)\n(.-)```") do
    if kind == "" or kind == "text" then
      for line in body:gmatch("[^\n]+") do found[#found + 1] = line end
    end
  end
  return found
end

for _, pair in ipairs(dofile(source .. "/tests/docs/translations.lua")) do
  local english, japanese = read(pair.english), read(pair.japanese)
  local listed = { [pair.english] = {}, [pair.japanese] = {} }
  for _, section in ipairs(pair.sections) do
    listed[pair.english][section[1]] = true
    listed[pair.japanese][section[2]] = true
  end
  for _, heading in ipairs(pair.japanese_only) do listed[pair.japanese][heading] = true end
  local present = { [pair.english] = {}, [pair.japanese] = {} }
  for path, text in pairs({ [pair.english] = english, [pair.japanese] = japanese }) do
    for _, heading in ipairs(headings_of(text)) do
      present[path][heading] = true
      check(listed[path][heading], ("%s: the section %q has no counterpart listed in translations.lua"):format(path,
        heading))
    end
  end
  for _, section in ipairs(pair.sections) do
    check(present[pair.english][section[1]], ("%s lacks the section %q"):format(pair.english, section[1]))
    check(present[pair.japanese][section[2]], ("%s lacks the section %q (%s's %q)"):format(pair.japanese, section[2],
      pair.english, section[1]))
  end
  for _, heading in ipairs(pair.japanese_only) do
    check(present[pair.japanese][heading], ("%s lacks the section %q"):format(pair.japanese, heading))
  end

  local english_calls, japanese_calls = calls_of(english), calls_of(japanese)
  for call in pairs(english_calls) do
    check(japanese_calls[call], ("%s names %s, %s does not"):format(pair.english, call, pair.japanese))
  end
  for call in pairs(japanese_calls) do
    check(english_calls[call], ("%s names %s, %s does not"):format(pair.japanese, call, pair.english))
  end

  local japanese_flat = "\n" .. japanese:gsub("```%w*\n", "\n") .. "\n"
  for _, line in ipairs(shown_lines_of(english)) do
    check(japanese_flat:find("\n" .. line .. "\n", 1, true), ("%s lacks the line %q that %s shows"):format(
      pair.japanese, line, pair.english))
  end

  -- Where the Japanese version shows the same code, its Lua blocks are the
  -- English ones with the comments translated, so that they run as the
  -- English ones do.
  if pair.same_code then
    local function code_of(block)
      return (block:gsub("%-%-[^\n]*", ""):gsub("[ \t]+\n", "\n"))
    end
    local english_blocks, japanese_blocks = lua_blocks(english), lua_blocks(japanese)
    check(#english_blocks == #japanese_blocks, ("%s has %d Lua blocks, %s %d"):format(pair.english,
      #english_blocks, pair.japanese, #japanese_blocks))
    for i = 1, math.min(#english_blocks, #japanese_blocks) do
      check(code_of(english_blocks[i]) == code_of(japanese_blocks[i]),
        ("Lua block %d of %s is not the code of %s's"):format(i, pair.japanese, pair.english))
    end
  end

  for path, text in pairs({ [pair.english] = english, [pair.japanese] = japanese }) do
    for found in text:gmatch("kest_anm%-(%d+%.%d+%.%d+)") do
      check(found == version, ("%s names version %s, the project is %s"):format(path, found, version))
    end
  end
  local function names_version(text) return text:find("kest_anm%-%d+%.%d+%.%d+") ~= nil end
  check(names_version(english) == names_version(japanese),
    ("%s and %s do not both name the version"):format(pair.english, pair.japanese))
  check(japanese:sub(1, 400):find("(" .. pair.english:match("[^/]+$") .. ")", 1, true),
    pair.japanese .. " does not open with a link to " .. pair.english)
end

local function opening(path) return read(path):sub(1, 300) end
check(opening("README.md"):find("(README.ja.md)", 1, true), "README.md does not open with a link to README.ja.md")
check(opening("README.ja.md"):find("(README.md)", 1, true), "README.ja.md does not open with a link to README.md")

print(("%d texts, %d functions, version %s: %s"):format(#texts, #functions, version,
  failures == 0 and "both READMEs agree" or failures .. " failed"))
if failures > 0 then os.exit(1) end
