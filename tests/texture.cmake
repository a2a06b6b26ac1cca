mandra_test(test_texture SOURCES texture_test_env.cpp test_texture_maths.cpp test_texture_modules.cpp test_texture_pictures.cpp
  LIBS mandra_modules)
