# The overlay's cost to the presenter at 1920 x 1080 and the time of a full-size screen shot.
mandra_bench(bench_host_overlay SOURCES bench_host_overlay.cpp LIBS mandra_host)
