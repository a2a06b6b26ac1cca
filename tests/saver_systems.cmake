# The saver's registration with the desktop's screen-saver systems.
mandra_test(test_saver_systems SOURCES test_saver_systems.cpp LIBS mandra_saver_systems)
# Against the real XScreenSaver daemon on a private Xvfb.
mandra_test(test_saver_systems_xscreensaver SOURCES test_saver_systems_xscreensaver.cpp LIBS mandra_saver_systems)
add_dependencies(test_saver_systems_xscreensaver mandra mandra-setup mandra-uninstall mandra-dock)
