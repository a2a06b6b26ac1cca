# The solid and 3-D modules Cube and Star.
mandra_bench(bench_solid3d SOURCES bench_solid3d.cpp LIBS mandra_modules mandra_palette mandra_core)
