# `make install` with PREFIX and DESTDIR: everything lands below the staging root, in its place.
#   cmake -DBUILD=<build dir> -DSTAGE=<empty folder> -P check_install.cmake
file(REMOVE_RECURSE ${STAGE})
set(ENV{DESTDIR} ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/mandra bin/mandra-setup bin/mandra-uninstall bin/mandra-dock bin/mandra-listen
          lib/libmandra-imgfilter.so share/mandra/presets/Showcase.MDR share/mandra/help/CorvaneHelp.htm
          "share/mandra/help/Mandra/Configuration Dialog/Sound.htm" share/mandra/doc/ReadMe.TXT
          share/mandra/mime/mandra.xml share/mime/packages/mandra.xml share/applications/mandra.desktop
          share/icons/hicolor/scalable/apps/mandra.svg
          share/icons/hicolor/scalable/mimetypes/application-x-mandra-display.svg share/man/man1/mandra.1)
  if(NOT EXISTS "${STAGE}/usr/${f}")
    message(FATAL_ERROR "not installed: /usr/${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
