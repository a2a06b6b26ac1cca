mandra_test(test_companion_player SOURCES test_companion_player.cpp LIBS mandra_core)
mandra_test(test_run_loop SOURCES test_run_loop.cpp LIBS mandra_run)
mandra_test(test_render_threads SOURCES test_render_threads.cpp LIBS mandra_run)
mandra_test(test_render_command SOURCES test_render_command.cpp LIBS)
add_dependencies(test_render_command mandra)
mandra_test(test_random SOURCES test_random.cpp LIBS mandra_run)
# The run loop behind the saver window's seam (host/run_loop_engine.cpp).
mandra_test(test_run_loop_engine
  SOURCES test_run_loop_engine.cpp
  LIBS mandra_host)
