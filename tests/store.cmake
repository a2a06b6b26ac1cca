# Settings store: registry store file, saver key and options, legacy displays, display files.
mandra_test(test_store
  SOURCES store/test_display_files.cpp store/test_registry_store.cpp store/test_saver_key.cpp
          store/test_store_fuzz.cpp store/test_store_safety.cpp store/test_palette_loads.cpp
  LIBS mandra_store mandra_core)

# The store commands of the mandra program, run as a separate process.
mandra_test(test_store_commands SOURCES store/test_store_commands.cpp LIBS mandra_store mandra_core)
add_dependencies(test_store_commands mandra)

# The same files with the module types the program is built with.
mandra_test(test_store_builtin SOURCES store/test_store_builtin.cpp LIBS mandra_store mandra_modules mandra_core)
