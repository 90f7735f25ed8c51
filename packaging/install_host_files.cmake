# Runs at install time, after the variables of packaging/CMakeLists.txt are set: the systemd
# unit and the crontab example name pelswap where this install puts it (cmake --install
# --prefix, or /usr in the Debian package).
set(pelswap_program "${CMAKE_INSTALL_PREFIX}/${pelrin_bindir}/pelswap")
# Installs into other prefixes may run at the same time (the tests do): each has its own copy.
string(MD5 install_id "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(generated "${pelrin_packaging_binary}/generated/${install_id}")
configure_file("${pelrin_packaging_source}/systemd/pelswap@.service.in"
               "${generated}/pelswap@.service" @ONLY)
configure_file("${pelrin_packaging_source}/crontab.in" "${generated}/crontab" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${pelrin_systemd_unit_dir}" TYPE FILE
     FILES "${generated}/pelswap@.service" "${pelrin_packaging_source}/systemd/pelswap@.timer")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${pelrin_docdir}/examples" TYPE FILE
     FILES "${generated}/crontab")
