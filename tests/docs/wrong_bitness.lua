-- What require says of a DLL of the other bitness, as the READMEs quote it:
-- Lua's "error loading module ... from file '...':" line, then on the next
-- line, after a tab, the system's text for error 193, which the READMEs give
-- as the wine text beside the Windows ones. Run under wine, with a DLL built
-- for the other bitness than the interpreter.
--   lua wrong_bitness.lua OTHER_BITNESS_DLL README.md README.ja.md
local other_dll, readmes = arg[1], { arg[2], arg[3] }
assert(other_dll and readmes[1] and readmes[2], "usage: wrong_bitness.lua OTHER_BITNESS_DLL README.md README.ja.md")

local failures = 0
local function check(ok, message)
  if not ok then
    failures = failures + 1
    print("FAIL " .. message)
  end
end

local folder = other_dll:match("^(.*)[/\\]kest_anm%.dll$")
assert(folder, "the DLL must be named kest_anm.dll: " .. other_dll)
package.cpath = folder .. "\\?.dll"
local loaded, message = pcall(require, "kest_anm")
check(not loaded, "a DLL of the other bitness loaded")
message = tostring(message)
local opening, system_text = message:match("^(error loading module 'kest_anm' from file '[^\n]*kest_anm%.dll':)\n\t(.-)[\r\n]*$")
check(opening, "require's message is not Lua's loading error: " .. message)

for _, path in ipairs(readmes) do
  local file = assert(io.open(path, "rb"))
  local text = file:read("*a")
  file:close()
  check(text:find("error loading module 'kest_anm' from file '", 1, true),
    path .. " does not quote Lua's loading error")
  if system_text then
    check(text:find("`" .. system_text .. "`", 1, true), ("%s does not quote the text %q"):format(path, system_text))
  end
end
print(("%d passed, %d failed"):format(failures == 0 and 1 or 0, failures))
if failures > 0 then os.exit(1) end
