# install_layout.cmake - Installs the build into PREFIX and checks what a desktop needs is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(expected
  bin/tirvo2-decoder
  share/applications/tirvo2-decoder.desktop
  share/man/man1/tirvo2-decoder.1
  share/icons/hicolor/scalable/apps/tirvo2-decoder.svg
  share/icons/hicolor/16x16/apps/tirvo2-decoder.png
  share/icons/hicolor/48x48/apps/tirvo2-decoder.png
  share/icons/hicolor/256x256/apps/tirvo2-decoder.png)
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# A PNG starts with its signature and carries its size in the header.
file(READ ${PREFIX}/share/icons/hicolor/48x48/apps/tirvo2-decoder.png header LIMIT 24 HEX)
if(NOT header MATCHES "^89504e470d0a1a0a.*00000030" )
  message(FATAL_ERROR "the 48x48 icon is not a 48-pixel PNG: ${header}")
endif()
execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/tirvo2-decoder.desktop
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "error")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
message(STATUS "installed layout is complete")
