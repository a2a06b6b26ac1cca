mandra_bench(bench_texture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_texture.cpp LIBS mandra_modules)
