# Plug-in modules: test plug-ins built in several forms from one source, the loader's tests and
# the saver with faulting plug-ins under its own Xvfb.
set(MANDRA_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/lib/test-plugins)
set(MANDRA_TEST_PLUGINS "")
function(mandra_test_plugin name source)
  add_library(${name} MODULE ${source})
  target_link_libraries(${name} PRIVATE mandra-plugin)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  # Some fault on purpose (a null store, a division by zero): the loader must see the real fault,
  # not the undefined-behaviour checker's report of it.
  target_compile_options(${name} PRIVATE -fno-sanitize=undefined)
  set_target_properties(${name} PROPERTIES PREFIX "" C_STANDARD 99 LIBRARY_OUTPUT_DIRECTORY ${MANDRA_TEST_PLUGIN_DIR})
  set(MANDRA_TEST_PLUGINS ${MANDRA_TEST_PLUGINS} ${name} PARENT_SCOPE)
endfunction()
mandra_test_plugin(tp_full plugins/test_plugin.c)
mandra_test_plugin(tp_no_about plugins/test_plugin.c TP_NO_ABOUT)
mandra_test_plugin(tp_no_initialize plugins/test_plugin.c TP_NO_INITIALIZE)
mandra_test_plugin(tp_bind_fault plugins/test_plugin.c TP_BIND_FAULT)
mandra_test_plugin(tp_null_draw plugins/test_plugin.c TP_DRAW_FAULT=1)
mandra_test_plugin(tp_divide_draw plugins/test_plugin.c TP_DRAW_FAULT=2)
mandra_test_plugin(tp_loop_draw plugins/test_plugin.c TP_DRAW_FAULT=3)
mandra_test_plugin(tp_abort_draw plugins/test_plugin.c TP_DRAW_FAULT=4)
mandra_test_plugin(tp_busy_draw plugins/test_plugin.c TP_DRAW_FAULT=5)
mandra_test_plugin(tp_throw_draw plugins/test_plugin_throw.cpp)

mandra_test(test_plugins SOURCES test_plugins.cpp LIBS mandra_plugins mandra_run mandra_modules)
target_compile_definitions(test_plugins PRIVATE
  MANDRA_TEST_PLUGIN_DIR="${MANDRA_TEST_PLUGIN_DIR}" MANDRA_SHIPPED_PLUGIN_DIR="${MANDRA_SHIPPED_PLUGIN_DIR}"
  MANDRA_C_COMPILER="${CMAKE_C_COMPILER}" MANDRA_SOURCE_TREE="${CMAKE_SOURCE_DIR}" MANDRA_LIB_DIR="${CMAKE_BINARY_DIR}/lib")
add_dependencies(test_plugins ${MANDRA_TEST_PLUGINS} bubbles kaleido)

pkg_check_modules(PLUGIN_TEST_X11 REQUIRED IMPORTED_TARGET x11)
mandra_test(test_plugins_saver SOURCES test_plugins_saver.cpp LIBS mandra_store)
target_compile_definitions(test_plugins_saver PRIVATE MANDRA_TEST_PLUGIN_DIR="${MANDRA_TEST_PLUGIN_DIR}")
add_dependencies(test_plugins_saver mandra ${MANDRA_TEST_PLUGINS} bubbles kaleido)
