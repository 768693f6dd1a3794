# Includes in src/ point one way only (tools/check_layers.sh); a check of the sources, so the
# sanitizer build leaves it to the main one.
if(VELTRIN_SANITIZE)
  return()
endif()
add_test(NAME layers COMMAND bash "${CMAKE_SOURCE_DIR}/tools/check_layers.sh" "${CMAKE_SOURCE_DIR}/src")
set_tests_properties(layers PROPERTIES TIMEOUT 60)
