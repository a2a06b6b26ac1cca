# The solid and 3-D modules Cube and Star.
mandra_test(test_solid3d SOURCES test_cube.cpp test_star.cpp test_solid3d_robustness.cpp test_solid3d_pictures.cpp LIBS mandra_modules mandra_palette mandra_core)
