# The launcher's windows are found and closed through Xlib.
pkg_check_modules(MANDRA_PLATFORM_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(mandra_platform PUBLIC PkgConfig::MANDRA_PLATFORM_X11)
