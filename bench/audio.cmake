mandra_bench(bench_audio SOURCES bench_audio.cpp LIBS mandra_audiotap_core)
