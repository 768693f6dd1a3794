# The tests of a second build tree made with -DVELTRIN_SANITIZE=ON -DVELTRIN_FUZZ=ON (its unit
# tests under ASan+UBSan and fuzz_smoke), run as one test here so that one ctest gives one summary.
set(VELTRIN_SANITIZER_TREE "" CACHE PATH "A built sanitizer tree whose ctest runs as the test `sanitizers`")
if(VELTRIN_SANITIZER_TREE AND NOT VELTRIN_SANITIZE)
  add_test(NAME sanitizers
    COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${VELTRIN_SANITIZER_TREE} --output-on-failure -j 4 --timeout 900)
  set_tests_properties(sanitizers PROPERTIES TIMEOUT 2400 PROCESSORS 4)
endif()
