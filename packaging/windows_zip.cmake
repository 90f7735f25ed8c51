# The Windows programs' zip (CPack): the four programs side by side (pelswap.exe finds
# pelcmd.exe beside itself), the example door directory with its title screen, the manual
# pages as plain text, the README and the licence.
#   cmake --build --preset mingw --target package   ->  build-mingw/pelrin-<version>-win64.zip
#
# Only the component "windows" goes into the zip: the Linux layout's install rules (bin/,
# libexec/, the systemd units) say nothing here.
install(TARGETS pelswap pelcfg peltitle pelcmd RUNTIME DESTINATION . COMPONENT windows)

# The title screen is made by the cross-built peltitle.exe under wine, in a prefix of its own;
# a wine that stalls in its first boot ends the build after 300 s rather than holding it.
set(PELRIN_ZIP_STAGE ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(PELRIN_ZIP_TITLE ${PELRIN_ZIP_STAGE}/pelrin.bsv)
add_custom_command(
  OUTPUT ${PELRIN_ZIP_TITLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-prefix WINEDEBUG=-all
          WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY= timeout 300 ${PELRIN_WINE}
          $<TARGET_FILE:peltitle> make
          ${PROJECT_SOURCE_DIR}/examples/host/title.ans ${PELRIN_ZIP_TITLE}
  DEPENDS peltitle ${PROJECT_SOURCE_DIR}/examples/host/title.ans
  COMMENT "Making the example title screen with peltitle.exe under wine"
  VERBATIM)

# The manual pages as text, with CR LF line ends for Notepad of any age. pelswap's and
# pelcfg's begin with what differs on Windows (accounts, the task scheduler, Ctrl+Break, the
# event log): the pages themselves are the Linux build's.
set(PELRIN_ZIP_PAGES)
set(PELRIN_ZIP_NOTE ${CMAKE_CURRENT_SOURCE_DIR}/windows_manual_note.txt)
foreach(page pelswap.1 pelcfg.1 peltitle.1 pelrin.dat.5)
  set(text ${PELRIN_ZIP_STAGE}/${page}.txt)
  set(note /dev/null)
  if(page STREQUAL "pelswap.1" OR page STREQUAL "pelcfg.1")
    set(note ${PELRIN_ZIP_NOTE})
  endif()
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
    COMMAND sh -c "{ cat \"$2\"; GROFF_NO_SGR=1 groff -mandoc -Tascii -P-cbou \"$0\"; } | sed 's/$/\\r/' > \"$1\""
            ${PROJECT_SOURCE_DIR}/man/${page} ${text} ${note}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} ${PELRIN_ZIP_NOTE}
    VERBATIM)
  list(APPEND PELRIN_ZIP_PAGES ${text})
endforeach()
# The README too, as text with CR LF line ends.
set(PELRIN_ZIP_README ${PELRIN_ZIP_STAGE}/README.md)
add_custom_command(
  OUTPUT ${PELRIN_ZIP_README}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
  COMMAND sh -c "sed 's/$/\\r/' \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/README.md ${PELRIN_ZIP_README}
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  VERBATIM)
add_custom_target(windows_zip_files ALL DEPENDS ${PELRIN_ZIP_TITLE} ${PELRIN_ZIP_PAGES}
                                                ${PELRIN_ZIP_README})

install(FILES ${PELRIN_ZIP_PAGES} DESTINATION manual COMPONENT windows)
install(FILES ${PELRIN_ZIP_README} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT windows)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/host/ DESTINATION example COMPONENT windows)
install(FILES ${PELRIN_ZIP_TITLE} DESTINATION example COMPONENT windows)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pelrin)
set(CPACK_PACKAGE_VENDOR "the pelrin developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_FILE_NAME pelrin-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES OFF)
include(CPack)
