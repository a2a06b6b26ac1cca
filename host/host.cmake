# The saver window: SDL2 for the window, input and presentation; Xlib for foreign window ids.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(mandra_host PUBLIC PkgConfig::SDL2 PkgConfig::X11 Threads::Threads)
