mandra_test(test_surface
  SOURCES test_raster_lines.cpp test_raster_clipped_lines.cpp test_raster_shapes.cpp test_raster_blits.cpp test_frame_surface.cpp
          test_surface_gallery.cpp test_font.cpp test_raster_against_reference.cpp test_present_rows.cpp
  LIBS mandra_core)
