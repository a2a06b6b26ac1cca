# The saver host: command line, version, window decisions; the saver window under its own Xvfb.
mandra_test(test_host_logic
  SOURCES test_host_startup.cpp test_host_window_logic.cpp test_host_input.cpp test_host_presenter.cpp
  LIBS mandra_host)
add_dependencies(test_host_logic mandra)

# Starts its own Xvfb on a free display number; skipped when Xvfb is missing.
pkg_check_modules(HOST_TEST_X11 REQUIRED IMPORTED_TARGET x11)
mandra_test(test_host_window SOURCES test_host_saver_window.cpp LIBS mandra_store PkgConfig::HOST_TEST_X11)
add_dependencies(test_host_window mandra)

# The window in the test's own process, for what only shows inside it (requests, the fault path).
mandra_test(test_host_window_inprocess SOURCES test_host_window_inprocess.cpp LIBS mandra_host)
add_dependencies(test_host_window_inprocess mandra)
