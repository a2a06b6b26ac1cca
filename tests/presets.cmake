# The shipped displays and the first run that copies them.
mandra_test(test_presets SOURCES test_presets.cpp LIBS mandra_run mandra_modules mandra_store)
target_compile_definitions(test_presets PRIVATE MANDRA_PRESETS_SOURCE="${CMAKE_SOURCE_DIR}/presets")
