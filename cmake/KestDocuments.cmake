# The documents an install puts beside the module, laid out as in the source
# tree so that every relative link in them still leads somewhere: the
# READMEs, the licence and the changelog, the whole docs/ folder with its
# pictures, the example scripts the READMEs point to and the photo they run
# on, with the licences of the bundled images. The install rules and the
# install tests both take the list from here.
#   kest_document_files(OUT SOURCE_DIR): OUT is the list, paths relative to
#   SOURCE_DIR, sorted.
function(kest_document_files out source_dir)
  file(GLOB_RECURSE docs LIST_DIRECTORIES false RELATIVE "${source_dir}" "${source_dir}/docs/*")
  file(GLOB examples RELATIVE "${source_dir}" "${source_dir}/examples/*.lua")
  set(files README.md README.ja.md LICENSE CHANGELOG.md assets/chelsea.png assets/LICENSES.md ${docs} ${examples})
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
