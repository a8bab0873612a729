-- Every relative link in the project's documents leads somewhere: the file
-- or folder exists, and a #fragment names a heading of the document it
-- points into, as the GitHub renderer makes anchors of headings.
--   lua5.1 tests/docs/links.lua SOURCE_DIR DOCUMENT.md ...
-- with each document's path relative to SOURCE_DIR.
local source = arg[1]

local function read(path)
  local file = io.open(source .. "/" .. path, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end

local function exists(path)
  local file = io.open(source .. "/" .. path, "rb")
  if file then file:close() end
  return file ~= nil
end

-- "docs/../README.md" as "README.md".
local function normalise(path)
  local parts = {}
  for part in path:gmatch("[^/]+") do
    if part == ".." then
      parts[#parts] = nil
    elseif part ~= "." then
      parts[#parts + 1] = part
    end
  end
  return table.concat(parts, "/")
end

local function without_code(text)
  return (text:gsub("```.-```", ""):gsub("`[^`\n]*`", ""))
end

-- A heading's anchor: lower case, code marks and punctuation gone (ASCII
-- and the Japanese marks used in headings), spaces as hyphens; a second
-- heading of the same anchor gets -1, a third -2.
local JAPANESE_PUNCTUATION = { "（", "）", "、", "。", "「", "」", "・", "：", "？", "！" }
local function anchors_of(text)
  local anchors, seen = {}, {}
  for line in text:gsub("```.-```", ""):gmatch("[^\n]+") do
    local heading = line:match("^#+%s+(.-)%s*$")
    if heading then
      local anchor = heading:lower():gsub("`", "")
      for _, mark in ipairs(JAPANESE_PUNCTUATION) do
        anchor = anchor:gsub(mark:gsub("%p", "%%%0"), "")
      end
      anchor = anchor:gsub("[^%w%s_%-\128-\255]", ""):gsub(" ", "-")
      if seen[anchor] then
        seen[anchor] = seen[anchor] + 1
        anchors[anchor .. "-" .. seen[anchor]] = true
      else
        seen[anchor] = 0
        anchors[anchor] = true
      end
    end
  end
  return anchors
end

local failures, links = 0, 0
for i = 2, #arg do
  local document = arg[i]
  local text = assert(read(document), "cannot read " .. document)
  local folder = document:match("^(.*/)") or ""
  for target in without_code(text):gmatch("%]%(([^%)%s]+)%)") do
    if not target:match("^%a[%w+.-]*:") then
      links = links + 1
      local path, fragment = target:match("^([^#]*)#?(.*)$")
      local resolved = path == "" and document or normalise(folder .. path)
      local problem
      if not exists(resolved) then
        problem = "no such file or folder"
      elseif fragment ~= "" then
        local linked = read(resolved)
        if not resolved:match("%.md$") or not linked or not anchors_of(linked)[fragment] then
          problem = "no heading makes the anchor #" .. fragment
        end
      end
      if problem then
        failures = failures + 1
        print(("FAIL %s: (%s): %s"):format(document, target, problem))
      end
    end
  end
end
print(("%d documents, %d relative links: %s"):format(#arg - 1, links,
  failures == 0 and "all lead somewhere" or failures .. " broken"))
if failures > 0 then os.exit(1) end
