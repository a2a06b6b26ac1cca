# The saver host: command line, version, window decisions; the saver window under its own Xvfb.
mandra_test(test_host_logic
  SOURCES test_host_startup.cpp test_host_window_logic.cpp
          ${CMAKE_SOURCE_DIR}/host/startup.cpp ${CMAKE_SOURCE_DIR}/host/window_logic.cpp
  LIBS mandra_core)
add_dependencies(test_host_logic mandra)
