# Installing and removing: the installation's steps, the uninstaller's removal, and both programs
# end to end on a private home.
mandra_test(test_setup SOURCES setup/test_install.cpp setup/test_uninstall.cpp LIBS mandra_setup mandra_uninstall)
target_include_directories(test_setup PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/setup)
target_compile_definitions(test_setup PRIVATE MANDRA_HELP_SOURCE="${CMAKE_SOURCE_DIR}/docs/help"
                                              MANDRA_SETUP_FILES="${CMAKE_SOURCE_DIR}/setup/files")

# The programs themselves: needs mandra, mandra-setup, mandra-uninstall and mandra-listen built.
mandra_test(test_setup_e2e SOURCES setup/test_setup_e2e.cpp LIBS mandra_setup)
target_include_directories(test_setup_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/setup)
target_compile_definitions(test_setup_e2e PRIVATE MANDRA_SETUP_FILES="${CMAKE_SOURCE_DIR}/setup/files")
add_dependencies(test_setup_e2e mandra mandra-setup mandra-uninstall mandra-listen)

# The wizard's pages on the offscreen platform (its own main: a QApplication around the tests).
add_executable(test_wizard setup/test_wizard.cpp)
target_include_directories(test_wizard PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/setup)
target_link_libraries(test_wizard PRIVATE mandra_setup GTest::gtest)
target_compile_definitions(test_wizard PRIVATE MANDRA_SETUP_FILES="${CMAKE_SOURCE_DIR}/setup/files")
gtest_discover_tests(test_wizard DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The launcher under its own Xvfb.
mandra_test(test_dock SOURCES setup/test_dock.cpp LIBS mandra_dock)
add_dependencies(test_dock mandra-dock)

# make install with PREFIX and DESTDIR into a staging folder of the build.
add_test(NAME InstallLayout COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
         -DSTAGE=${CMAKE_BINARY_DIR}/install-stage -P ${CMAKE_CURRENT_SOURCE_DIR}/setup/check_install.cmake)
