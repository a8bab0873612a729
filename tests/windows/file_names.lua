-- kest-host.exe file_names.lua FOLDER NAME CODE_PAGE: files with Japanese
-- names under wine. NAME is 猫 表.png as the command line gave it; CODE_PAGE
-- says which ANSI code page wine runs with: "932" (Japanese Windows: names
-- come in code page 932, and 表's second byte is a '\') or "1252" (a
-- Western one: names the code page cannot hold come in UTF-8). FOLDER holds
-- an empty folder 写真 made beforehand.
local folder, given, code_page = arg[1], arg[2], arg[3]
assert(folder and given and (code_page == "932" or code_page == "1252"), "usage: file_names.lua FOLDER NAME 932|1252")

local checks, failures = 0, 0
local function hex(bytes)
  return (bytes:gsub(".", function(c) return string.format("%02X ", c:byte()) end))
end
local function same(got, want, what)
  checks = checks + 1
  if got ~= want then
    failures = failures + 1
    io.stderr:write("FAILED: " .. what .. ": got " .. tostring(got) .. ", want " .. tostring(want) .. "\n")
  end
end

local NAME_UTF8 = "猫 表.png" -- this file is UTF-8
local NAME_CP932 = "\148L \149\\.png"
local PHOTOS_UTF8, PHOTOS_CP932 = "写真", "\142\202\144^"
local CAT_UTF8, CAT_CP932 = "猫.png", "\148L.png"

same(hex(given), hex(code_page == "932" and NAME_CP932 or NAME_UTF8), "the name on the command line")

local function colour_of(path)
  local ok, img = pcall(image.load, path)
  if not ok then return img end
  return (img:get(0, 0))
end

-- Saved by the name the command line gave, replaced, and found by either
-- spelling the code page can hold.
local path = folder .. "/" .. given
image.new(2, 2, 0x102030):save(path)
image.new(2, 2, 0x405060):save(path)
same(colour_of(path), 0x405060, "saved twice under the given name: the second picture")
same(colour_of(folder .. "/" .. NAME_UTF8), 0x405060, "the same file by its UTF-8 name")
if code_page == "932" then
  same(colour_of(folder .. "/" .. NAME_CP932), 0x405060, "the same file by its code page 932 name")
end
local listed = image.list(folder, "%.png$")
same(#listed, 1, "one picture in the folder")
same(hex(listed[1] or ""), hex(given), "image.list names it as the command line did")

-- A folder named in UTF-8: its files are listed in UTF-8.
local photos = folder .. "/" .. PHOTOS_UTF8
image.new(1, 1, 0x0000FF):save(photos .. "/" .. CAT_UTF8)
same(hex(image.list(photos)[1] or ""), hex(CAT_UTF8), "a UTF-8 folder lists UTF-8 names")
if code_page == "932" then
  -- The editors' scripts name files in code page 932, '\' bytes and all.
  local cp932_photos = folder .. "/" .. PHOTOS_CP932
  same(hex(image.list(cp932_photos)[1] or ""), hex(CAT_CP932), "a code page 932 folder lists code page 932 names")
  same(colour_of(cp932_photos .. "/" .. CAT_CP932), 0x0000FF, "loaded by its code page 932 name")
  image.new(1, 1, 0x00FF00):save(cp932_photos .. "\\" .. CAT_CP932)
  same(colour_of(photos .. "/" .. CAT_UTF8), 0x00FF00, "saved by its code page 932 name, '\\' between")
end

print(checks - failures .. " passed, " .. failures .. " failed")
if failures > 0 then os.exit(1) end
