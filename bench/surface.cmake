# The raster's presentation and primitives beside SDL's conversion and cairo's drawing.
pkg_check_modules(MANDRA_BENCH_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(MANDRA_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
mandra_bench(bench_surface SOURCES bench_present.cpp bench_primitives.cpp
  LIBS mandra_platform PkgConfig::MANDRA_BENCH_SDL2 PkgConfig::MANDRA_BENCH_CAIRO)
