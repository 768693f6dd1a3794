# Window benchmarks: the application's start-up path (the probe build) against a bare WebKitGTK
# program in the same run. `cmake --build <dir> --target bench_window` runs them.
add_executable(bench_bare_webkit ${CMAKE_CURRENT_LIST_DIR}/bare_webkit.cpp)
target_link_libraries(bench_bare_webkit PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)

add_custom_target(bench_window
  COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/run_window_bench.sh"
          "$<TARGET_FILE:quorvel-log-probe>" "$<TARGET_FILE:bench_bare_webkit>"
          "${CMAKE_BINARY_DIR}/bench-results/window.json"
  DEPENDS quorvel-log-probe bench_bare_webkit
  USES_TERMINAL
  COMMENT "Window benchmarks (start to DOMContentLoaded, 1000 round trips, idle memory)")
