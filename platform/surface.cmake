# Raster pictures and text: libpng for PNG files, FreeType and fontconfig for fonts.
pkg_check_modules(MANDRA_SURFACE_LIBS REQUIRED IMPORTED_TARGET libpng freetype2 fontconfig)
target_link_libraries(mandra_platform PUBLIC PkgConfig::MANDRA_SURFACE_LIBS)
