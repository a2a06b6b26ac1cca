# "mandra /c" opens the configuration sheet.
target_link_libraries(mandra PRIVATE mandra_config)
