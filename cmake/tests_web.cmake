# Page tests: Vitest unit tests and the browser tests (Chromium against a fresh build of the
# page). Both expect `npm ci` to have run in web/ (tools/setup.sh does it).
# Not C++: nothing for the sanitizers to see, so the sanitizer build leaves them to the main one.
if(VELTRIN_SANITIZE)
  return()
endif()
find_program(NPM_EXECUTABLE npm REQUIRED)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)

add_test(NAME web_unit COMMAND ${NPM_EXECUTABLE} test WORKING_DIRECTORY ${WEB_DIR})
add_test(NAME web_browser COMMAND ${NPM_EXECUTABLE} run test:browser WORKING_DIRECTORY ${WEB_DIR})
# Type and template check of the page sources; fails on any warning.
add_test(NAME web_check COMMAND ${NPM_EXECUTABLE} run check WORKING_DIRECTORY ${WEB_DIR})

# All three regenerate web/.svelte-kit; keep them apart from each other.
set_tests_properties(web_unit web_browser web_check PROPERTIES
  RESOURCE_LOCK web_svelte_kit
  ENVIRONMENT "CI=true;NO_COLOR=1")
set_tests_properties(web_unit web_check PROPERTIES TIMEOUT 300)
set_tests_properties(web_browser PROPERTIES TIMEOUT 600)
