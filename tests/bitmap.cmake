# The Bitmap module, the bitmap-file reader, picture picking and the graphics import filters.
foreach(kind 0 1 2 3 4)
  add_library(mandra_test_filter${kind} SHARED bitmap_test_filter.cpp)
  target_compile_definitions(mandra_test_filter${kind} PRIVATE TEST_FILTER_KIND=${kind})
  set_target_properties(mandra_test_filter${kind} PROPERTIES CXX_VISIBILITY_PRESET hidden)
endforeach()
mandra_test(test_bitmap SOURCES test_dib_reader.cpp test_image_files.cpp test_import_filters.cpp test_bitmap_module.cpp
  LIBS mandra_run)
add_dependencies(test_bitmap mandra_test_filter0 mandra_test_filter1 mandra_test_filter2 mandra_test_filter3
  mandra_test_filter4 mandra_imgfilter mandra)
