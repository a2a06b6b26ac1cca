# The audio tap and mandra-listen.
mandra_test(test_audio SOURCES test_audio_analysis.cpp test_audio_listen.cpp
  LIBS mandra_audiotap_core mandra_listen)

# Real pipelines: the plugin is found through GST_PLUGIN_PATH, with a registry of the build's own.
mandra_test(test_audio_pipeline SOURCES test_audio_pipeline.cpp LIBS mandra_store mandra_sound PkgConfig::GST)
target_compile_definitions(test_audio_pipeline PRIVATE
  MANDRA_GST_PLUGIN_DIR="${MANDRA_AUDIOTAP_PLUGIN_DIR}"
  MANDRA_GST_REGISTRY="${CMAKE_BINARY_DIR}/gstreamer-registry.bin")
add_dependencies(test_audio_pipeline gstaudiotap mandra-listen mandra)

mandra_test(test_audio_registration SOURCES test_audio_registration.cpp LIBS mandra_listen)
