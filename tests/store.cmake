# Settings store: registry store file, saver key and options, legacy displays, display files.
mandra_test(test_store
  SOURCES store/test_display_files.cpp store/test_registry_store.cpp store/test_saver_key.cpp
  LIBS mandra_store mandra_core)
