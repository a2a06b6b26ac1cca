mandra_test(test_surface
  SOURCES test_raster_lines.cpp test_raster_clipped_lines.cpp test_raster_shapes.cpp test_raster_blits.cpp test_frame_surface.cpp
          test_surface_gallery.cpp test_font.cpp
  LIBS mandra_core)
