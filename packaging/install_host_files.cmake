# Runs at install time, after the variables of packaging/CMakeLists.txt are set: the systemd
# unit and the crontab example name pelswap where this install puts it (cmake --install
# --prefix, or /usr in the Debian package, whose units go to /lib/systemd/system). They are written straight into the destination,
# never into the build tree, which may be another user's or read-only.
set(pelswap_program "${CMAKE_INSTALL_PREFIX}/${pelrin_bindir}/pelswap")

# The characters no unit or crontab can hold were refused before the install began
# (cmake/install_prefix_check.cmake).
# Plain paths stay as they are; any other is quoted for the place it is written into.
set(plain_path "^[A-Za-z0-9/._+-]+$")
if(pelswap_program MATCHES "${plain_path}")
  set(pelswap_exec_start "${pelswap_program}")
  set(pelswap_cron_command "${pelswap_program}")
else()
  # systemd: one double-quoted word, % starting a specifier; a $ in the program's name is
  # taken as it is.
  string(REPLACE "%" "%%" quoted "${pelswap_program}")
  set(pelswap_exec_start "\"${quoted}\"")
  # The shell: one single-quoted word; then cron, which makes every bare % a line break.
  string(REPLACE "%" "\\%" quoted "'${pelswap_program}'")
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

if(IS_ABSOLUTE "${pelrin_systemd_unit_dir}")
  set(units "${pelrin_systemd_unit_dir}")
else()
  set(units "${CMAKE_INSTALL_PREFIX}/${pelrin_systemd_unit_dir}")
endif()
set(examples "${CMAKE_INSTALL_PREFIX}/${pelrin_docdir}/examples")
file(INSTALL DESTINATION "${units}" TYPE FILE
     FILES "${pelrin_packaging_source}/systemd/pelswap@.timer")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${examples}")
pelrin_install_generated("${pelrin_packaging_source}/systemd/pelswap@.service.in" "${units}")
pelrin_install_generated("${pelrin_packaging_source}/crontab.in" "${examples}")
