# Tiling, symmetry, the gate and the module family helpers.
mandra_test(test_family_geometry SOURCES test_family_geometry.cpp LIBS mandra_modules mandra_core)
mandra_test(test_family_drawing SOURCES test_bezier.cpp test_tile_copy.cpp LIBS mandra_modules mandra_palette mandra_core)
