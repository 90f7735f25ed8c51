# The Windows programs' zip (CPack): the four programs side by side (pelswap.exe finds
# pelcmd.exe beside itself), the example door directory with its title screen, the manual
# pages as plain text in Windows terms, the Windows guide (README.txt), the Task Scheduler
# task and the licence.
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

# The manual pages as text in Windows terms, with CR LF line ends for Notepad of any age: the
# same pages as the Linux build's, with the register PW set, which takes each page's Windows
# passages in place of its Linux ones (accounts, the task scheduler, Ctrl+Break, the event log).
set(PELRIN_ZIP_PAGES)
foreach(page pelswap.1 pelcfg.1 peltitle.1 pelrin.dat.5)
  set(text ${PELRIN_ZIP_STAGE}/${page}.txt)
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
    COMMAND sh -c "GROFF_NO_SGR=1 groff -mandoc -Tascii -P-cbou -rPW=1 \"$0\" | sed 's/$/\\r/' > \"$1\""
            ${PROJECT_SOURCE_DIR}/man/${page} ${text}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND PELRIN_ZIP_PAGES ${text})
endforeach()
# The Windows guide and the licence as text with CR LF line ends; the task definition in
# UTF-16 with its byte-order mark, as Task Scheduler exports one and Notepad keeps it.
set(PELRIN_ZIP_README ${PELRIN_ZIP_STAGE}/README.txt)
set(PELRIN_ZIP_LICENSE ${PELRIN_ZIP_STAGE}/LICENSE)
set(PELRIN_ZIP_TASK ${PELRIN_ZIP_STAGE}/pelrin-task.xml)
# The guide begins with UTF-8's byte-order mark, by which Notepad of any age knows it (it
# names folders in any script).
foreach(pair "windows_readme.txt;${PELRIN_ZIP_README};\\357\\273\\277" "../LICENSE;${PELRIN_ZIP_LICENSE};")
  list(GET pair 0 source)
  list(GET pair 1 staged)
  list(GET pair 2 mark)
  add_custom_command(
    OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
    COMMAND sh -c "{ printf \"$2\"; sed 's/$/\\r/' \"$0\"; } > \"$1\"" ${CMAKE_CURRENT_SOURCE_DIR}/${source}
            ${staged} ${mark}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    VERBATIM)
endforeach()
add_custom_command(
  OUTPUT ${PELRIN_ZIP_TASK}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}
  COMMAND sh -c "{ printf '\\377\\376'; sed 's/encoding=\"UTF-8\"/encoding=\"UTF-16\"/; s/$/\\r/' \"$0\" | iconv -f UTF-8 -t UTF-16LE; } > \"$1\""
          ${CMAKE_CURRENT_SOURCE_DIR}/pelrin-task.xml ${PELRIN_ZIP_TASK}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/pelrin-task.xml
  VERBATIM)
# The PC font peltitle.exe draws pictures with, the same file the Linux build reads (Debian's
# console-data, the VGA's own font), unpacked: the Windows build has no zlib. It comes under
# its licence, the GPL version 2.
set(PELRIN_CONSOLE_FONT /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH
    "The PC font the zip carries (Debian: console-data)")
set(PELRIN_FONT_LICENCE /usr/share/common-licenses/GPL-2 CACHE FILEPATH "The font's licence")
set(PELRIN_ZIP_FONT ${PELRIN_ZIP_STAGE}/font/default8x16.psf)
set(PELRIN_ZIP_FONT_LICENCE ${PELRIN_ZIP_STAGE}/font/COPYING.txt)
add_custom_command(
  OUTPUT ${PELRIN_ZIP_FONT} ${PELRIN_ZIP_FONT_LICENCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}/font
  COMMAND sh -c "gzip -dc \"$0\" > \"$1\" && { printf 'default8x16.psf: the VGA text font from Debian console-data (kbd), under the GNU GPL version 2 below.\\n\\n'; cat \"$2\"; } | sed 's/$/\\r/' > \"$3\""
          ${PELRIN_CONSOLE_FONT} ${PELRIN_ZIP_FONT} ${PELRIN_FONT_LICENCE} ${PELRIN_ZIP_FONT_LICENCE}
  DEPENDS ${PELRIN_CONSOLE_FONT} ${PELRIN_FONT_LICENCE}
  VERBATIM)
add_custom_target(windows_zip_files ALL DEPENDS ${PELRIN_ZIP_TITLE} ${PELRIN_ZIP_PAGES}
                                                ${PELRIN_ZIP_README} ${PELRIN_ZIP_LICENSE}
                                                ${PELRIN_ZIP_TASK} ${PELRIN_ZIP_FONT})
install(FILES ${PELRIN_ZIP_FONT} ${PELRIN_ZIP_FONT_LICENCE} DESTINATION font COMPONENT windows)

install(FILES ${PELRIN_ZIP_PAGES} DESTINATION manual COMPONENT windows)
install(FILES ${PELRIN_ZIP_README} ${PELRIN_ZIP_LICENSE} ${PELRIN_ZIP_TASK} DESTINATION .
        COMPONENT windows)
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
