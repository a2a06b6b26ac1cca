# The Sphere and Flow modules and Sphere's sprite painter.
mandra_test(test_sphere SOURCES test_sphere.cpp LIBS mandra_modules mandra_palette mandra_core)
