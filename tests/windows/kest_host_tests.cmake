# kest-host.exe and kest_image.dll: their imports, and kest-host.exe under
# wine in the PUC runtime of its lua51.dll (kest_host_lua_folder, found
# through WINEPATH as a user's PATH would), against the Linux kest-host
# where one is given.
set(kest_system_imports KERNEL32.dll msvcrt.dll)
add_test(NAME windows.win${kest_bits}.imports.kest-host
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kest-host> -DOBJDUMP=${CMAKE_OBJDUMP}
    "-DIMPORTS=${kest_system_imports};SHELL32.dll;lua51.dll" -DEXPORTS= "-DLUA_CALLS=luaL_newstate;lua_pcall"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_imports.cmake)
add_test(NAME windows.win${kest_bits}.imports.kest_image
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:kest_image> -DOBJDUMP=${CMAKE_OBJDUMP}
    "-DIMPORTS=${kest_system_imports};lua51.dll" -DEXPORTS=luaopen_kest_image "-DLUA_CALLS=lua_newuserdata"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/check_imports.cmake)

# The console's conversion of a report, which wine's redirected output never
# reaches in kest-host.exe itself.
add_executable(kest_console_text_test console_text_test.cpp ${PROJECT_SOURCE_DIR}/host/windows_console.cpp)
target_include_directories(kest_console_text_test PRIVATE ${PROJECT_SOURCE_DIR})
kest_warnings(kest_console_text_test)

# kest_host_test(NAME LOCALE command...): under wine, with the ANSI code page
# that LOCALE gives: C.UTF-8 a Western one (1252), ja_JP.UTF-8 Japanese (932).
function(kest_host_test name locale)
  add_test(NAME ${name} COMMAND ${ARGN})
  set(env "WINEPREFIX=${KEST_WINEPREFIX}" "KEST_TEST_NAME=${name}" "WINEPATH=${kest_host_lua_folder}"
    "LC_ALL=${locale}" "LUA_CPATH=" "LUA_PATH=")
  if(locale MATCHES "^ja_JP")
    list(APPEND env "LOCPATH=${KEST_JAPANESE_LOCPATH}")
  endif()
  if(KEST_WINE_SUMMARY)
    list(APPEND env "KEST_WINE_SUMMARY=${KEST_WINE_SUMMARY}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()

set(kest_wine_run "${CMAKE_CURRENT_SOURCE_DIR}/wine-run")
kest_host_test(windows.win${kest_bits}.console_text C.UTF-8 ${kest_wine_run} $<TARGET_FILE:kest_console_text_test>)
kest_host_test(windows.win${kest_bits}.host.image_library C.UTF-8 ${kest_wine_run} $<TARGET_FILE:kest-host>
  ${PROJECT_SOURCE_DIR}/tests/host/image_library.lua "${CMAKE_CURRENT_BINARY_DIR}/scratch-host")
kest_host_test(windows.win${kest_bits}.host.file_names.cp1252 C.UTF-8 ${CMAKE_CURRENT_SOURCE_DIR}/file_names
  $<TARGET_FILE:kest-host> "${CMAKE_CURRENT_BINARY_DIR}/scratch-names-1252" 1252)
if(KEST_JAPANESE_LOCPATH)
  kest_host_test(windows.win${kest_bits}.host.file_names.cp932 ja_JP.UTF-8 ${CMAKE_CURRENT_SOURCE_DIR}/file_names
    $<TARGET_FILE:kest-host> "${CMAKE_CURRENT_BINARY_DIR}/scratch-names-932" 932)
endif()

if(KEST_LINUX_HOST)
  kest_host_test(windows.win${kest_bits}.host.examples C.UTF-8 ${CMAKE_CURRENT_SOURCE_DIR}/host_examples
    ${KEST_LINUX_HOST} $<TARGET_FILE:kest-host> ${PROJECT_SOURCE_DIR} "${CMAKE_CURRENT_BINARY_DIR}/examples")
  kest_host_test(windows.win${kest_bits}.host.command_line C.UTF-8 ${CMAKE_CURRENT_SOURCE_DIR}/command_line
    ${KEST_LINUX_HOST} $<TARGET_FILE:kest-host> "${CMAKE_CURRENT_BINARY_DIR}/command_line")
  kest_host_test(windows.win${kest_bits}.host.error_report C.UTF-8 ${CMAKE_CURRENT_SOURCE_DIR}/error_report
    ${KEST_LINUX_HOST} $<TARGET_FILE:kest-host> "${CMAKE_CURRENT_BINARY_DIR}/error_report")
  if(KEST_RELEASE_ZIP)
    # The example the README shows, from the unpacked folder, with nothing
    # but the zip's own files: as on Japanese Windows, and as on a Western
    # one, whose code page cannot name the folder.
    foreach(locale IN ITEMS ja_JP.UTF-8 C.UTF-8)
      if(locale MATCHES "^ja_JP" AND NOT KEST_JAPANESE_LOCPATH)
        continue()
      endif()
      string(REGEX REPLACE "[._].*" "" short ${locale})
      set(name windows.win${kest_bits}.release_zip.example.${short})
      kest_host_test(${name} ${locale} ${CMAKE_CURRENT_SOURCE_DIR}/unpacked_example
        ${KEST_LINUX_HOST} "${kest_unpacked}" ${PROJECT_SOURCE_DIR})
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED unpacked)
    endforeach()
  endif()
endif()
