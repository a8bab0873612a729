-- copy_image.lua INPUT OUTPUT...: INPUT loaded and saved as each OUTPUT (its
-- format chosen by its name), so that the image files' own reading and
-- writing are compared between hosts, not only what the module makes of them.
local img = image.load(arg[1])
for i = 2, #arg do img:save(arg[i]) end
