# Windows DLLs, built with mingw-w64 (the tested way: ./dev windows). MSVC
# cannot build these sources (GCC's cpuid.h, inline assembly, attributes).
if(MSVC)
  message(FATAL_ERROR "kest_anm builds for Windows with mingw-w64 (GCC), not MSVC: see the README's Installing section")
endif()
if(NOT WIN32)
  return()
endif()

# A user's machine has lua51.dll and the system's DLLs, not GCC's runtime
# (libgcc_s_dw2-1.dll, libstdc++-6.dll): link those in.
add_link_options(-static-libgcc -static-libstdc++)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit hosts built with MSVC call C functions with the stack aligned to
  # 4 bytes only, while GCC assumes 16 and spills SSE registers with aligned
  # moves. Assuming 4 makes every function that needs more align its own
  # frame.
  add_compile_options(-mincoming-stack-boundary=2)
else()
  # The Windows x64 stack is aligned to 16 bytes, and GCC cannot align a
  # frame to 32 there, yet it spills AVX registers to the stack with aligned
  # 32-byte moves. The assembler writes every aligned vector move as its
  # unaligned form, which is as fast on aligned data.
  add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()
