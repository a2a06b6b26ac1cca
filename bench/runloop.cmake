mandra_bench(bench_runloop SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_runloop.cpp LIBS mandra_run)
