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

# The overlay, captures and wallpaper, video modes: their rules and files without a display
# server (SDL's dummy driver where SDL is needed).
mandra_test(test_host_overlay
  SOURCES test_host_overlay.cpp test_host_capture.cpp test_host_video_modes.cpp
  LIBS mandra_host)

# The overlay boxes, screen shots, wallpaper and two joined screens under Xvfb servers of its own.
mandra_test(test_host_window_captures SOURCES test_host_window_captures.cpp LIBS mandra_host)
add_dependencies(test_host_window_captures mandra mandra-listen)

# The CPU and GPU presenters side by side under a private Xvfb (Mesa's software OpenGL).
mandra_test(test_host_gl_presenter SOURCES test_host_gl_presenter.cpp LIBS mandra_host)
