# The saver's registration with the desktop's screen-saver systems.
mandra_test(test_saver_systems SOURCES test_saver_systems.cpp LIBS mandra_saver_systems)
