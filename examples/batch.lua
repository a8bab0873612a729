-- Every PNG and JPEG photo of a folder in N colours of its own (8 unless
-- given), the error carried from pixel to pixel, written under the same
-- name into another folder, with a line of progress for each. A photo that
-- fails is reported and skipped; the exit status is 1 if any did.
--   kest-host examples/batch.lua INPUT_FOLDER OUTPUT_FOLDER [N]
local input, output, n = arg[1], arg[2], tonumber(arg[3] or "8")
if not input or not output or input == output or not n then
  io.stderr:write("usage: kest-host examples/batch.lua INPUT_FOLDER OUTPUT_FOLDER [N] (two folders)\n")
  os.exit(2)
end
local anm = require("kest_anm")

-- The output folder must exist: image.list says so clearly if it does not.
image.list(output)
local names = image.list(input, "%.[pP][nN][gG]$")
for _, name in ipairs(image.list(input, "%.[jJ][pP][eE]?[gG]$")) do names[#names + 1] = name end
table.sort(names)
if #names == 0 then
  io.stderr:write(("no PNG or JPEG files in %s\n"):format(input))
  os.exit(1)
end

local failed = 0
for i, name in ipairs(names) do
  local started = os.clock()
  local ok, message = pcall(function()
    local photo = image.load(input .. "/" .. name)
    local palette = image.palette(photo, n)
    anm.ReduceColor(1, palette, photo, photo.width, photo.height)
    photo:save(output .. "/" .. name)
    return ("%d x %d, %d colours"):format(photo.width, photo.height, #palette)
  end)
  if ok then
    print(("[%d/%d] %s: %s, %.2f s"):format(i, #names, name, message, os.clock() - started))
  else
    failed = failed + 1
    io.stderr:write(("[%d/%d] %s: failed: %s\n"):format(i, #names, name, tostring(message)))
  end
end
print(("%d of %d written to %s"):format(#names - failed, #names, output))
if failed > 0 then os.exit(1) end
