mandra_bench(bench_plugin SOURCES bench_plugin.cpp LIBS mandra_plugins mandra_core)
target_compile_definitions(bench_plugin PRIVATE MANDRA_SHIPPED_PLUGIN_DIR="${MANDRA_SHIPPED_PLUGIN_DIR}")
add_dependencies(bench_plugin bubbles)
