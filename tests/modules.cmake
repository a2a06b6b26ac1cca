# Every drawing module type through the same robustness runs, with a table of what differs.
mandra_test(test_module_robustness SOURCES test_module_robustness.cpp LIBS mandra_modules mandra_palette mandra_core)
