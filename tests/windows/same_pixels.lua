-- kest-host same_pixels.lua EXPECTED WANTED...: whether each pair of image
-- files (EXPECTED1 GOT1 EXPECTED2 GOT2 ...) holds the same pixels, alpha
-- included, whatever their files' bytes (two encoders may compress the same
-- pixels differently). Says where the first pair parts; exit status 1 then.
local failed = false
for i = 1, #arg, 2 do
  local expected, got = image.load(arg[i]), image.load(arg[i + 1])
  local where
  if expected.width ~= got.width or expected.height ~= got.height then
    where = string.format("the size: %s, want %s", tostring(got), tostring(expected))
  else
    for y = 0, expected.height - 1 do
      for x = 0, expected.width - 1 do
        local c1, a1 = expected:get(x, y)
        local c2, a2 = got:get(x, y)
        if c1 ~= c2 or a1 ~= a2 then
          where = string.format("pixel %d, %d: %06X/%d, want %06X/%d", x, y, c2, a2, c1, a1)
          break
        end
      end
      if where then break end
    end
  end
  if where then
    failed = true
    io.stderr:write(arg[i + 1] .. " differs from " .. arg[i] .. " at " .. where .. "\n")
  end
end
if failed then os.exit(1) end
print(#arg / 2 .. " images, the same pixels")
