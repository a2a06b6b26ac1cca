# Timed commands of the configuration sheet: its start under Xvfb, a control page of 32 rows.
add_executable(bench_config bench_config.cpp)
target_link_libraries(bench_config PRIVATE mandra_config)
add_dependencies(bench_config mandra)
target_compile_definitions(bench_config PRIVATE MANDRA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
