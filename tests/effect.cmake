# The Effect and Wipe modules, which transform or clear what the other modules drew.
mandra_test(test_effect SOURCES test_effect.cpp test_wipe.cpp LIBS mandra_run)
