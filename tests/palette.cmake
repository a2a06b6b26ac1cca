mandra_test(test_palette
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_palette.cpp ${CMAKE_CURRENT_SOURCE_DIR}/test_custom_palette.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/palette_test_env.cpp
  LIBS mandra_palette mandra_core)
