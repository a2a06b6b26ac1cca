# The audio tap and mandra-listen.
mandra_test(test_audio SOURCES test_audio_analysis.cpp test_audio_listen.cpp
  LIBS mandra_audiotap_core mandra_listen)
