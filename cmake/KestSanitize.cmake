# KEST_SANITIZE: every target of the tree built and linked with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any report ends the
# process (no recovery), so a test that trips one fails. float-cast-overflow
# is named because GCC leaves it out of "undefined", and the palette reader's
# double-to-integer step is where it would matter.
option(KEST_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(KEST_SANITIZER_FLAGS
  -fsanitize=address,undefined,float-cast-overflow
  -fno-sanitize-recover=all
  -fno-omit-frame-pointer)

if(KEST_SANITIZE)
  add_compile_options(${KEST_SANITIZER_FLAGS})
  add_link_options(${KEST_SANITIZER_FLAGS})
  # The runtime that an uninstrumented interpreter must preload before it can
  # load a sanitized module (the Lua scripts' runs in this tree).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE KEST_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
