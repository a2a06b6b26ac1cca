# Plug-in modules: the loader, and the drawing library the program loads for its plug-ins.
target_link_libraries(mandra_host PUBLIC mandra_plugins)
set_target_properties(mandra PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
