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
# The VGA fonts peltitle.exe draws pictures with: Debian's fonts-pc, drawn by the Linux
# build's own FreeType code (packaging/psf_from_font, built for this machine as a project of its
# own) and written as console fonts, so that both builds draw the same glyphs. They come under
# the fonts' licence, CC BY-SA 4.0, with their copyright.
include(ExternalProject)
set(PELRIN_PC_FONT_DIR /usr/share/fonts/pc CACHE PATH "Where Debian's fonts-pc has its fonts")
set(PELRIN_PC_FONT_LICENCE /usr/share/doc/fonts-pc/copyright CACHE FILEPATH "The fonts' licence")
ExternalProject_Add(psf_from_font
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/psf_from_font
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/psf_from_font
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/psf_from_font/psf_from_font)
set(PELRIN_ZIP_FONTS)
foreach(pair "Px_IBM_VGA8.ttf;vga8x16.psf" "Px_IBM_VGA9.ttf;vga9x16.psf")
  list(GET pair 0 source)
  list(GET pair 1 made)
  add_custom_command(
    OUTPUT ${PELRIN_ZIP_STAGE}/font/${made}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}/font
    COMMAND ${CMAKE_CURRENT_BINARY_DIR}/psf_from_font/psf_from_font ${PELRIN_PC_FONT_DIR}/${source}
            ${PELRIN_ZIP_STAGE}/font/${made}
    DEPENDS psf_from_font ${CMAKE_CURRENT_BINARY_DIR}/psf_from_font/psf_from_font
            ${PELRIN_PC_FONT_DIR}/${source}
    COMMENT "Drawing ${source} as font/${made}"
    VERBATIM)
  list(APPEND PELRIN_ZIP_FONTS ${PELRIN_ZIP_STAGE}/font/${made})
endforeach()
set(PELRIN_ZIP_FONT_LICENCE ${PELRIN_ZIP_STAGE}/font/COPYING.txt)
add_custom_command(
  OUTPUT ${PELRIN_ZIP_FONT_LICENCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PELRIN_ZIP_STAGE}/font
  COMMAND sh -c "{ printf 'vga8x16.psf and vga9x16.psf: the IBM VGA 8x16 and 9x16 fonts of Debian fonts-pc (Px_IBM_VGA8.ttf and\\nPx_IBM_VGA9.ttf, from the Ultimate Oldschool PC Font Pack by VileR), drawn at 16 pixels\\nand written as PC console fonts, under the licence below (CC BY-SA 4.0).\\n\\n'; cat \"$0\"; } | sed 's/$/\\r/' > \"$1\""
          ${PELRIN_PC_FONT_LICENCE} ${PELRIN_ZIP_FONT_LICENCE}
  DEPENDS ${PELRIN_PC_FONT_LICENCE}
  VERBATIM)
add_custom_target(windows_zip_files ALL DEPENDS ${PELRIN_ZIP_TITLE} ${PELRIN_ZIP_PAGES}
                                                ${PELRIN_ZIP_README} ${PELRIN_ZIP_LICENSE}
                                                ${PELRIN_ZIP_TASK} ${PELRIN_ZIP_FONTS}
                                                ${PELRIN_ZIP_FONT_LICENCE})
install(FILES ${PELRIN_ZIP_FONTS} ${PELRIN_ZIP_FONT_LICENCE} DESTINATION font COMPONENT windows)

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
