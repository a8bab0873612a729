# kest_add_module(target output_dir storage_source [EXPORT_MAP file]
#                 [CPU_CAP level] [SOURCES files...]): the loadable module
# kest_anm.so (kest_anm.dll) in output_dir. storage_source supplies the
# palette allocation, so a test build can put in one that fails on demand
# (and name the extra symbols it exports in its own map). CPU_CAP (0
# baseline, 1 SSE4.1, 2 AVX2) makes a test build whose calls run no higher set than
# that; SOURCES adds test-only files.
set(KEST_EXPORT_MAP "${CMAKE_CURRENT_LIST_DIR}/kest_anm.map")

# The module's sources apart from the palette storage; the fuzz target
# compiles them into itself.
set(KEST_MODULE_SOURCES
  ${PROJECT_SOURCE_DIR}/binding/buffer_args.cpp
  ${PROJECT_SOURCE_DIR}/binding/color_emboss.cpp
  ${PROJECT_SOURCE_DIR}/binding/module.cpp
  ${PROJECT_SOURCE_DIR}/binding/reduce_color.cpp
  ${PROJECT_SOURCE_DIR}/binding/table_args.cpp)

function(kest_add_module target output_dir storage_source)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "EXPORT_MAP;CPU_CAP" "SOURCES")
  if(NOT arg_EXPORT_MAP)
    set(arg_EXPORT_MAP "${KEST_EXPORT_MAP}")
  endif()
  add_library(${target} MODULE ${KEST_MODULE_SOURCES} ${storage_source} ${arg_SOURCES})
  if(DEFINED arg_CPU_CAP)
    target_compile_definitions(${target} PRIVATE KEST_TEST_CPU_CAP=${arg_CPU_CAP})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} PRIVATE kest_kernels kest::lua_headers)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME kest_anm
    LIBRARY_OUTPUT_DIRECTORY "${output_dir}"
    RUNTIME_OUTPUT_DIRECTORY "${output_dir}")
  kest_warnings(${target})
  if(APPLE)
    target_link_options(${target} PRIVATE -undefined dynamic_lookup
      -Wl,-exported_symbol,_luaopen_kest_anm)
  elseif(NOT WIN32)
    # Hidden visibility alone still lets template instantiations and the like
    # into the dynamic symbol table; the version script keeps one export.
    target_link_options(${target} PRIVATE "-Wl,--version-script=${arg_EXPORT_MAP}"
      -Wl,--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${arg_EXPORT_MAP}")
  endif()
  if(KEST_LINK_LUA)
    target_link_libraries(${target} PRIVATE "${KEST_LUA_LIBRARY}")
  endif()
endfunction()
