# The start-up and shell unit tests need the shell library; the real window is driven through
# WebKitWebDriver under Xvfb.
foreach(_t test_app test_shell test_shell_gtk)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE veltrin_app)
    # GTK's flags (-pthread) differ from those the shared test header was precompiled with.
    set_target_properties(${_t} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    target_compile_definitions(${_t} PRIVATE
      WEB_OUTPUT_DIR="${WEB_OUTPUT_DIR}" PLACEHOLDER_WEB_DIR="${CMAKE_SOURCE_DIR}/tests/shell/placeholder_web")
  endif()
endforeach()
if(TARGET test_shell)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  target_link_libraries(test_shell PRIVATE PkgConfig::BROTLIENC)
endif()

# The real window runs WebKit's web process and the page, neither built with the sanitizers: the
# sanitizer build leaves it to the main build.
if(VELTRIN_SANITIZE)
  return()
endif()

add_test(NAME window_real
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/window/run_window_test.sh"
          "$<TARGET_FILE:quorvel-log-probe>" "${CMAKE_BINARY_DIR}/test-artifacts/window")
set_tests_properties(window_real PROPERTIES TIMEOUT 300 LABELS window)
