# The window shell, the embedded page and the executable `quorvel-log`.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
find_program(NODE_EXECUTABLE node REQUIRED)

set(VELTRIN_UPDATER_ENDPOINT "" CACHE STRING
  "Update endpoint template; empty: the authentication API's default base address + /update/check?...")
# Empty: a placeholder key that verification refuses, so that a build not given the release key
# never installs anything.
set(VELTRIN_UPDATER_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file that signs updates")

# Read in one place (the updater's build-time settings), which the application context uses too.
set(_updater_definitions "")
if(VELTRIN_UPDATER_PUBKEY)
  list(APPEND _updater_definitions "VELTRIN_UPDATER_PUBKEY=\"${VELTRIN_UPDATER_PUBKEY}\"")
endif()
if(VELTRIN_UPDATER_ENDPOINT)
  list(APPEND _updater_definitions "VELTRIN_UPDATER_ENDPOINT=\"${VELTRIN_UPDATER_ENDPOINT}\"")
endif()
target_compile_definitions(veltrin_core PRIVATE ${_updater_definitions})

# The page: the real web build, or in the sanitizer tree the small placeholder page: a second
# build of web/ would rename the files the main tree embeds.
set(GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
if(NOT VELTRIN_SANITIZE)
  set(WEB_OUTPUT_DIR "${CMAKE_SOURCE_DIR}/web/build")
  file(GLOB_RECURSE _web_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/web/src/*" "${CMAKE_SOURCE_DIR}/web/static/*")
  file(GLOB _web_config CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/web/*.js" "${CMAKE_SOURCE_DIR}/web/*.ts" "${CMAKE_SOURCE_DIR}/web/*.mjs"
    "${CMAKE_SOURCE_DIR}/web/*.cjs" "${CMAKE_SOURCE_DIR}/web/*.json")
  set(_web_stamp "${GENERATED_DIR}/web_build.stamp")
  add_custom_command(
    OUTPUT "${_web_stamp}"
    COMMAND "${NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/build_web.mjs"
            --web "${CMAKE_SOURCE_DIR}/web" --stamp "${_web_stamp}"
    DEPENDS ${_web_sources} ${_web_config} "${CMAKE_SOURCE_DIR}/tools/build_web.mjs"
    COMMENT "Building the page (npm run build)"
    USES_TERMINAL)
  set(_web_inputs "${_web_stamp}")
else()
  set(WEB_OUTPUT_DIR "${CMAKE_SOURCE_DIR}/tests/shell/placeholder_web")
  file(GLOB_RECURSE _web_inputs CONFIGURE_DEPENDS "${WEB_OUTPUT_DIR}/*")
endif()

set(_assets_cpp "${GENERATED_DIR}/embedded_assets.cpp")
set(_assets_blob "${GENERATED_DIR}/embedded_assets.bin")
add_custom_command(
  OUTPUT "${_assets_cpp}" "${_assets_blob}"
  COMMAND "${NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs"
          --input "${WEB_OUTPUT_DIR}" --cpp "${_assets_cpp}" --blob "${_assets_blob}"
  DEPENDS ${_web_inputs} "${CMAKE_SOURCE_DIR}/tools/embed_assets.mjs"
  COMMENT "Compressing and embedding the page")
set_source_files_properties("${_assets_cpp}" PROPERTIES OBJECT_DEPENDS "${_assets_blob}")

file(GLOB_RECURSE SHELL_SOURCES CONFIGURE_DEPENDS src/shell/*.cpp)
add_library(veltrin_app STATIC src/app/startup.cpp src/app/app_context.cpp ${SHELL_SOURCES} "${_assets_cpp}")
target_include_directories(veltrin_app PUBLIC src)
target_link_libraries(veltrin_app PUBLIC veltrin_core PkgConfig::GTK3 PkgConfig::WEBKIT)
target_precompile_headers(veltrin_app PRIVATE src/shared/pch.hpp)

add_executable(quorvel-log src/main.cpp)
target_link_libraries(quorvel-log PRIVATE veltrin_app)
set_target_properties(quorvel-log PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# The same start-up with a probe command table, driven by the window test.
if(VELTRIN_TESTS)
  add_executable(quorvel-log-probe tests/window/probe_main.cpp)
  target_link_libraries(quorvel-log-probe PRIVATE veltrin_app)
  set_target_properties(quorvel-log-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endif()
