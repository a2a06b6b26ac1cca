# Settings store: registry store file, saver key and options, legacy displays, display files.
mandra_test(test_store
  SOURCES store/test_display_files.cpp
  LIBS mandra_store mandra_core)
