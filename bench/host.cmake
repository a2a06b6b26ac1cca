# A timed command rather than a micro-benchmark: the saver under its own Xvfb at 1920 x 1080.
add_executable(bench_host_start bench_host_start.cpp)
add_dependencies(bench_host_start mandra)
target_compile_definitions(bench_host_start PRIVATE MANDRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")

mandra_bench(bench_host_present SOURCES bench_host_present.cpp LIBS mandra_host)

# The yardstick of bench_host_start: the least work of a CPU presenter of a palette-animated frame.
pkg_check_modules(HOST_BENCH_SDL2 REQUIRED IMPORTED_TARGET sdl2)
add_executable(bench_reference_presenter reference_presenter.cpp)
target_link_libraries(bench_reference_presenter PRIVATE PkgConfig::HOST_BENCH_SDL2)
add_dependencies(bench_host_start bench_reference_presenter)

# A timed command: the presenter on the real engine without an X server, against the reference's lookups.
add_executable(bench_present_live bench_present_live.cpp)
target_link_libraries(bench_present_live PRIVATE mandra_host)
add_dependencies(bench_present_live mandra)
target_compile_definitions(bench_present_live PRIVATE MANDRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
