# The saver host: command line, version, window decisions; the saver window under its own Xvfb.
mandra_test(test_host_logic
  SOURCES test_host_startup.cpp test_host_window_logic.cpp
          ${CMAKE_SOURCE_DIR}/host/startup.cpp ${CMAKE_SOURCE_DIR}/host/window_logic.cpp
  LIBS mandra_core)
add_dependencies(test_host_logic mandra)

# Starts its own Xvfb on a free display number; skipped when Xvfb is missing.
pkg_check_modules(HOST_TEST_X11 REQUIRED IMPORTED_TARGET x11)
mandra_test(test_host_window SOURCES test_host_saver_window.cpp LIBS mandra_core PkgConfig::HOST_TEST_X11)
add_dependencies(test_host_window mandra)
