# mandra-dock: the idle watch and the program under a private Xvfb and session bus.
mandra_test(test_dock_launcher SOURCES test_dock.cpp dock_fake_desktop.h LIBS mandra_dock)
set_target_properties(test_dock_launcher PROPERTIES AUTOMOC ON)
add_dependencies(test_dock_launcher mandra-dock)
