# libauraicon.so and mandra-thumbnail: icons, registration, the desktop's side, the media-key hook.
pkg_check_modules(AURAICON_TEST_DEPS REQUIRED IMPORTED_TARGET gio-2.0)
mandra_test(test_auraicon SOURCES test_auraicon.cpp LIBS auraicon PkgConfig::AURAICON_TEST_DEPS)
add_dependencies(test_auraicon mandra-thumbnail)
