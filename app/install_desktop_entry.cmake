# Runs at install time, when the prefix is known: writes the launcher with the installed
# program's full path, quoted and escaped as desktop entries want it, and installs it.
# In: VURO_DESKTOP_ID, VURO_DESKTOP_TEMPLATE, VURO_DESKTOP_WORK (a folder of the build tree).
set(program "${CMAKE_INSTALL_PREFIX}/bin/vuro-viewer")
if(program MATCHES "[\n\r\t]")
  message(FATAL_ERROR "The install prefix holds a line break or a tab: ${CMAKE_INSTALL_PREFIX}")
endif()
# Inside the quotes a backslash, quote, back-quote and dollar are escaped; a percent is doubled;
# then the value's own escaping doubles every backslash.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${program}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(VURO_DESKTOP_EXEC "\"${quoted}\"")
configure_file("${VURO_DESKTOP_TEMPLATE}" "${VURO_DESKTOP_WORK}/${VURO_DESKTOP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${VURO_DESKTOP_WORK}/${VURO_DESKTOP_ID}.desktop")
