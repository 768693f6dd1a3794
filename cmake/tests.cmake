# One test executable per folder under tests/ that holds *_test.cpp files; shared fakes live in
# tests/support and are linked into each.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(test_support STATIC ${SUPPORT_SOURCES})
target_include_directories(test_support PUBLIC tests src)
# nghttp2 lets the fake HTTPS server answer in HTTP/2 as well.
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
target_link_libraries(test_support PUBLIC veltrin_core GTest::gtest GTest::gmock PkgConfig::NGHTTP2)
target_compile_definitions(test_support PUBLIC
  TEST_TLS_DIR="${CMAKE_SOURCE_DIR}/tests/support/tls"
  TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_precompile_headers(test_support PRIVATE ${CMAKE_SOURCE_DIR}/src/shared/pch.hpp)

file(GLOB_RECURSE ALL_TEST_FILES CONFIGURE_DEPENDS tests/*_test.cpp)
set(TEST_DIRS "")
foreach(f ${ALL_TEST_FILES})
  get_filename_component(d "${f}" DIRECTORY)
  list(APPEND TEST_DIRS "${d}")
endforeach()
list(REMOVE_DUPLICATES TEST_DIRS)
# Left out of the sanitizer build: shell/gtk runs GTK's dialogs and clipboard under a private X
# server, GTK's code rather than ours, and LeakSanitizer reports the allocations GTK and fontconfig
# keep until exit.
set(SANITIZER_SKIPPED_TEST_DIRS shell/gtk)
foreach(d ${TEST_DIRS})
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${d}")
  if(VELTRIN_SANITIZE AND rel IN_LIST SANITIZER_SKIPPED_TEST_DIRS)
    continue()
  endif()
  string(REPLACE "/" "_" name "test_${rel}")
  file(GLOB srcs CONFIGURE_DEPENDS "${d}/*_test.cpp")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM test_support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endforeach()

# Further suites (page, window) register themselves from their own files.
file(GLOB EXTRA_TEST_FRAGMENTS CONFIGURE_DEPENDS cmake/tests_*.cmake)
foreach(frag ${EXTRA_TEST_FRAGMENTS})
  include(${frag})
endforeach()
