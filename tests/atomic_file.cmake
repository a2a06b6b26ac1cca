# Replacing files whole: the store, display files, palette files and the commands' output.
mandra_test(test_atomic_file SOURCES test_atomic_file.cpp LIBS mandra_platform)
