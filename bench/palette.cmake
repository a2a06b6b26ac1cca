mandra_bench(bench_palette SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_palette.cpp LIBS mandra_palette mandra_core)
