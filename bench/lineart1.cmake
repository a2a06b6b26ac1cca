# The line-art modules Whip, Wander, Line and Polygon.
mandra_bench(bench_lineart1 SOURCES bench_lineart1.cpp LIBS mandra_modules mandra_palette mandra_core)
