mandra_bench(bench_bitmap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_bitmap.cpp LIBS mandra_run)
add_dependencies(bench_bitmap mandra_imgfilter)
