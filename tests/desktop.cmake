# The saver among the desktop's programs, under a private Xvfb: the wake rule, AutoRun and
# Priority, input during long frames, and the real XScreenSaver daemon.
pkg_check_modules(DESKTOP_TEST_X11 REQUIRED IMPORTED_TARGET x11)
mandra_test(test_desktop SOURCES test_desktop_saver.cpp LIBS mandra_run mandra_sound PkgConfig::DESKTOP_TEST_X11)
add_dependencies(test_desktop mandra)
