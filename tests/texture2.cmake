mandra_test(test_texture2 SOURCES texture_test_env.cpp test_stain.cpp test_wave.cpp LIBS mandra_modules)
