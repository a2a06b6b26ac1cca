# The saver host: command line, version, window decisions; the saver window under its own Xvfb.
pkg_check_modules(HOST_TEST_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(HOST_TEST_X11 REQUIRED IMPORTED_TARGET x11)
mandra_test(test_host_logic
  SOURCES test_host_startup.cpp test_host_window_logic.cpp test_host_input.cpp test_host_presenter.cpp
          ${CMAKE_SOURCE_DIR}/host/startup.cpp ${CMAKE_SOURCE_DIR}/host/window_logic.cpp
          ${CMAKE_SOURCE_DIR}/host/sdl_keys.cpp ${CMAKE_SOURCE_DIR}/host/beep.cpp ${CMAKE_SOURCE_DIR}/host/presenter.cpp
          ${CMAKE_SOURCE_DIR}/host/gl_presenter.cpp
  LIBS mandra_core PkgConfig::HOST_TEST_SDL2 PkgConfig::HOST_TEST_X11)
add_dependencies(test_host_logic mandra)

# Starts its own Xvfb on a free display number; skipped when Xvfb is missing.
mandra_test(test_host_window SOURCES test_host_saver_window.cpp LIBS mandra_store PkgConfig::HOST_TEST_X11)
add_dependencies(test_host_window mandra)

# The window in the test's own process, for what only shows inside it (requests, the fault path).
mandra_test(test_host_window_inprocess
  SOURCES test_host_window_inprocess.cpp
          ${CMAKE_SOURCE_DIR}/host/saver_window.cpp ${CMAKE_SOURCE_DIR}/host/presenter.cpp ${CMAKE_SOURCE_DIR}/host/gl_presenter.cpp
          ${CMAKE_SOURCE_DIR}/host/beep.cpp ${CMAKE_SOURCE_DIR}/host/sdl_keys.cpp
          ${CMAKE_SOURCE_DIR}/host/x11_windows.cpp ${CMAKE_SOURCE_DIR}/host/startup.cpp
          ${CMAKE_SOURCE_DIR}/host/window_logic.cpp ${CMAKE_SOURCE_DIR}/host/run_loop_engine.cpp
  LIBS mandra_engine mandra_store mandra_modules mandra_palette mandra_core
       PkgConfig::HOST_TEST_SDL2 PkgConfig::HOST_TEST_X11)
add_dependencies(test_host_window_inprocess mandra)

# The CPU and GPU presenters side by side under a private Xvfb (Mesa's software OpenGL).
mandra_test(test_host_gl_presenter
  SOURCES test_host_gl_presenter.cpp ${CMAKE_SOURCE_DIR}/host/presenter.cpp ${CMAKE_SOURCE_DIR}/host/gl_presenter.cpp
  LIBS mandra_core PkgConfig::HOST_TEST_SDL2 PkgConfig::HOST_TEST_X11)
