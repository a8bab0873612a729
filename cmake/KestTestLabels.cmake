# CTest labels from the tests' names, so that a kind of test can be run or
# left out (ctest -L lua, ctest -LE valgrind): unit, lua, kernels, host,
# packaging, valgrind, fuzz, windows, docs, tooling. The valgrind runs also get a timeout.
# Tests that gtest_discover_tests adds at test time carry their own label.
# Called at the end of each folder's CMakeLists.txt, for its own tests.
function(kest_label_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(test MATCHES "valgrind")
      set_tests_properties(${test} PROPERTIES LABELS valgrind TIMEOUT 900)
    elseif(test MATCHES "^(lua|frames)\\.")
      set_tests_properties(${test} PROPERTIES LABELS lua)
    elseif(test MATCHES "^kernels\\.")
      set_tests_properties(${test} PROPERTIES LABELS kernels)
    elseif(test MATCHES "^module\\.")
      set_tests_properties(${test} PROPERTIES LABELS unit)
    elseif(test MATCHES "^image_module\\.")
      set_tests_properties(${test} PROPERTIES LABELS host)
    elseif(test MATCHES "^(host|packaging|fuzz|windows|docs|tooling)\\.")
      set_tests_properties(${test} PROPERTIES LABELS ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()
