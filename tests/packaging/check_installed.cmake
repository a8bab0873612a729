# Checks shared by the install tests, for a module installed at `module`
# under the folder `root` that holds everything the install wrote:
#   kest_check_only_files(root expected...): root holds exactly the files
#     expected (paths relative to root), so nothing a host could load by
#     accident (a test module, the fault-injection build, a static library)
#     came along;
#   kest_check_module(module cpath): the module exports luaopen_kest_anm
#     alone and needs no Lua library, and each interpreter in LUA_INTERPRETERS
#     loads it through the module path cpath and runs it;
#   kest_check_image_module(module cpath scratch): the same for kest_image,
#     which also writes files into the folder scratch;
#   kest_check_host(host module): the installed kest-host loads the
#     installed module and runs it;
#   kest_check_manifest(manifest root): every file an install wrote, as its
#     install_manifest.txt lists them, lies under root;
#   kest_installed_documents(out folder): the documents an install puts
#     into its documents' folder, as paths under `folder`;
#   kest_check_document_links(folder): every relative link in the Markdown
#     files installed into `folder` leads to a file installed beside them.
# Needs SOURCE_DIR (the source tree), LINKS_SCRIPT (tests/docs/links.lua),
# CHECK_EXPORTS (the export check script),
# LOAD_SCRIPT and LOAD_IMAGE_SCRIPT (load_installed*.lua), HOST_SCRIPT
# (installed_host.lua), TESTBUF_DIR (the
# folder of the testbuf module) and LUA_INTERPRETERS.
cmake_policy(VERSION 3.16)
include("${SOURCE_DIR}/cmake/KestDocuments.cmake")

function(kest_check_only_files root)
  file(GLOB_RECURSE installed RELATIVE "${root}" LIST_DIRECTORIES false "${root}/*")
  list(SORT installed)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    message(FATAL_ERROR "installed under ${root}:\n  ${installed}\nexpected:\n  ${expected}")
  endif()
endfunction()

# The export check on `module` (entry point `entry`), then `load_script`
# run in each interpreter with LUA_CPATH set to `cpath` and the arguments
# after it.
function(kest_check_loads module entry cpath load_script)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DMODULE=${module} -DENTRY=${entry} -P "${CHECK_EXPORTS}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "export check failed for ${module}")
  endif()
  set(ENV{LUA_CPATH} "${cpath}")
  foreach(interpreter IN LISTS LUA_INTERPRETERS)
    execute_process(COMMAND "${interpreter}" "${load_script}" ${ARGN} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${interpreter} could not load and run ${module}")
    endif()
  endforeach()
endfunction()

# Nothing but the install's path and the test buffers: no default entries
# (";;"), which could find a system-wide copy.
function(kest_check_module module cpath)
  kest_check_loads("${module}" luaopen_kest_anm "${cpath};${TESTBUF_DIR}/?.so" "${LOAD_SCRIPT}" "${module}")
endfunction()

function(kest_check_image_module module cpath scratch)
  file(MAKE_DIRECTORY "${scratch}")
  kest_check_loads("${module}" luaopen_kest_image "${cpath}" "${LOAD_IMAGE_SCRIPT}" "${module}" "${scratch}")
endfunction()

# The installed kest-host `host`, with no LUA_CPATH, loads the installed
# module `module` from where it was installed and runs it.
function(kest_check_host host module)
  unset(ENV{LUA_CPATH})
  execute_process(COMMAND "${host}" "${HOST_SCRIPT}" "${module}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed ${host} did not load and run ${module}:\n${output}")
  endif()
endfunction()

function(kest_check_manifest manifest root)
  file(STRINGS "${manifest}" installed)
  foreach(path IN LISTS installed)
    string(FIND "${path}" "${root}/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "installed outside ${root}: ${path}")
    endif()
  endforeach()
endfunction()

function(kest_installed_documents out folder)
  kest_document_files(documents "${SOURCE_DIR}")
  list(TRANSFORM documents PREPEND "${folder}/")
  set(${out} ${documents} PARENT_SCOPE)
endfunction()

# Run by the first interpreter in LUA_INTERPRETERS.
function(kest_check_document_links folder)
  file(GLOB_RECURSE pages LIST_DIRECTORIES false RELATIVE "${folder}" "${folder}/*.md")
  list(GET LUA_INTERPRETERS 0 lua)
  execute_process(COMMAND "${lua}" "${LINKS_SCRIPT}" "${folder}" ${pages}
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "links in the documents installed into ${folder}:\n${output}")
  endif()
endfunction()
