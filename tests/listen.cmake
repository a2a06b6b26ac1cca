# mandra-listen's play lists.
mandra_test(test_listen_play_list SOURCES test_listen_play_list.cpp LIBS mandra_listen)
