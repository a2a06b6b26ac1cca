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

# The pages laid out at 96 and at 144 dots per inch: nothing cut off, nothing overlapping.
add_executable(test_config_layout test_config_layout.cpp)
set_target_properties(test_config_layout PROPERTIES AUTOMOC ON)
target_link_libraries(test_config_layout PRIVATE mandra_config Qt6::Test)
add_dependencies(test_config_layout bubbles)  # the example plug-in its PlugIn page binds
foreach(dpi 96 144)
  add_test(NAME ConfigLayout${dpi}dpi COMMAND test_config_layout)
  set_tests_properties(ConfigLayout${dpi}dpi PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=${dpi}" TIMEOUT 60)
endforeach()
# Without scaling the fonts alone grow: the pages laid out in dialog units grow with them.
add_test(NAME ConfigLayout144dpiFonts COMMAND test_config_layout)
set_tests_properties(ConfigLayout144dpiFonts PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FONT_DPI=144;QT_ENABLE_HIGHDPI_SCALING=0" TIMEOUT 60)
