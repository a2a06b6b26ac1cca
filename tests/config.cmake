# The configuration sheet: its pages driven on the offscreen platform with Qt Test.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(test_config_sheet test_config_sheet.cpp)
set_target_properties(test_config_sheet PROPERTIES AUTOMOC ON)
target_link_libraries(test_config_sheet PRIVATE mandra_config Qt6::Test)
add_test(NAME ConfigSheet COMMAND test_config_sheet)
set_tests_properties(ConfigSheet PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

mandra_test(test_config_rows SOURCES test_config_rows.cpp LIBS mandra_config)

pkg_check_modules(CONFIG_TEST_X11 REQUIRED IMPORTED_TARGET x11)
# The sheet under its own Xvfb, driven with xdotool and looked at with import.
mandra_test(test_config_xvfb SOURCES test_config_xvfb.cpp LIBS mandra_store PkgConfig::CONFIG_TEST_X11)
add_dependencies(test_config_xvfb mandra)
