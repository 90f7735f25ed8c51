# Runs at install time, after the variables of packaging/CMakeLists.txt are set: the systemd
# unit and the crontab example name pelswap where this install puts it (cmake --install
# --prefix, or /usr in the Debian package). They are written straight into the destination,
# never into the build tree, which may be another user's or read-only.
set(pelswap_program "${CMAKE_INSTALL_PREFIX}/${pelrin_bindir}/pelswap")

# A line break ends a unit's setting and a crontab's line, and a backslash before a % is
# no escape to cron: such a path cannot be written into either.
set(unwritable "\\")
foreach(code RANGE 1 31)
  string(ASCII ${code} character)
  list(APPEND unwritable "${character}")
endforeach()
string(ASCII 127 character)
list(APPEND unwritable "${character}")
foreach(character IN LISTS unwritable)
  string(FIND "${pelswap_program}" "${character}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "pelrin: the install prefix '${CMAKE_INSTALL_PREFIX}' holds a control "
                        "character or a backslash; the systemd unit and the crontab line cannot "
                        "name pelswap there: install under another prefix")
  endif()
endforeach()

# Plain paths stay as they are; any other is quoted for the place it is written into.
set(plain_path "^[A-Za-z0-9/._+-]+$")
if(pelswap_program MATCHES "${plain_path}")
  set(pelswap_exec_start "${pelswap_program}")
  set(pelswap_cron_command "${pelswap_program}")
else()
  # systemd: one double-quoted word; % starts a specifier and $ a variable.
  string(REPLACE "\"" "\\\"" quoted "${pelswap_program}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  string(REPLACE "$" "$$" quoted "${quoted}")
  set(pelswap_exec_start "\"${quoted}\"")
  # The shell: one single-quoted word; then cron, which makes every bare % a line break.
  string(REPLACE "'" "'\\''" quoted "${pelswap_program}")
  string(REPLACE "%" "\\%" quoted "'${quoted}'")
  set(pelswap_cron_command "${quoted}")
endif()

function(pelrin_install_generated source destination)
  get_filename_component(name "${source}" NAME_WLE)
  set(target "$ENV{DESTDIR}${destination}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${source}" "${target}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${target}" PARENT_SCOPE)
endfunction()

set(units "${CMAKE_INSTALL_PREFIX}/${pelrin_systemd_unit_dir}")
set(examples "${CMAKE_INSTALL_PREFIX}/${pelrin_docdir}/examples")
file(INSTALL DESTINATION "${units}" TYPE FILE
     FILES "${pelrin_packaging_source}/systemd/pelswap@.timer")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${examples}")
pelrin_install_generated("${pelrin_packaging_source}/systemd/pelswap@.service.in" "${units}")
pelrin_install_generated("${pelrin_packaging_source}/crontab.in" "${examples}")
