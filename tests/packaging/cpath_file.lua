-- dofile'd by the load_installed*.lua scripts: a function giving the file
-- the C loader will open for a module, the first package.cpath entry that
-- exists. A stale copy found earlier on the path (in the build folder, say)
-- would let an install test pass on a broken install.
return function(module)
  for template in package.cpath:gmatch("[^;]+") do
    local candidate = template:gsub("%?", module)
    local file = io.open(candidate, "rb")
    if file then
      file:close()
      return candidate
    end
  end
end
