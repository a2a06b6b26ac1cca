# make install under a prefix of the test's own.
add_test(NAME InstallUnderAPrefix COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_under_prefix.sh ${CMAKE_BINARY_DIR})
