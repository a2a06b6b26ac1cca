# libauraicon.so and mandra-thumbnail: icons, registration, the desktop's side, the media-key hook.
pkg_check_modules(AURAICON_TEST_DEPS REQUIRED IMPORTED_TARGET gio-2.0)
mandra_test(test_auraicon SOURCES test_auraicon.cpp LIBS auraicon PkgConfig::AURAICON_TEST_DEPS)
add_dependencies(test_auraicon mandra-thumbnail)

# mandra-listen steered on a private session bus of its own.
find_program(MANDRA_DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_executable(test_listen_media_keys test_listen_media_keys.cpp)
target_link_libraries(test_listen_media_keys PRIVATE auraicon mandra_sound GTest::gtest GTest::gtest_main)
add_dependencies(test_listen_media_keys mandra-listen)
add_test(NAME ListenMediaKeys COMMAND ${MANDRA_DBUS_RUN_SESSION} -- $<TARGET_FILE:test_listen_media_keys>)
set_tests_properties(ListenMediaKeys PROPERTIES TIMEOUT 120
  ENVIRONMENT "MANDRA_TEST_BIN=${CMAKE_BINARY_DIR}/bin;GST_REGISTRY=${CMAKE_BINARY_DIR}/gstreamer-registry.bin")
