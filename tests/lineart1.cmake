# The line-art modules Whip, Wander, Line and Polygon.
mandra_test(test_lineart1 SOURCES test_whip.cpp test_wander.cpp test_line.cpp test_polygon.cpp test_lineart_pictures.cpp test_lineart_robustness.cpp LIBS mandra_modules mandra_palette mandra_core)
