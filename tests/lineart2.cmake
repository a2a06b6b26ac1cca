# The line-art modules Cyclic, Vortex and Squiggle.
mandra_test(test_lineart2 SOURCES test_cyclic.cpp test_vortex.cpp test_squiggle.cpp LIBS mandra_modules mandra_palette mandra_core)
