# The Debian package's programs are built with the flags dpkg-buildflags gives a Debian
# package with every hardening feature (fortified functions, the strong stack protector, full
# RELRO with immediate binding; PIE is the compiler's default), taken once at configure time.
find_program(PELRIN_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PELRIN_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "pelrin: dpkg-buildflags is missing (Debian package dpkg-dev: "
                      "scripts/setup package installs it)")
endif()
function(pelrin_debian_flags out name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${PELRIN_DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
pelrin_debian_flags(pelrin_cppflags CPPFLAGS)
pelrin_debian_flags(pelrin_cxxflags CXXFLAGS)
pelrin_debian_flags(pelrin_ldflags LDFLAGS)
add_compile_options(${pelrin_cppflags} ${pelrin_cxxflags})
add_link_options(${pelrin_ldflags})
# pelcmd stays static, and as a static PIE it keeps address randomisation and RELRO too.
set(PELRIN_STATIC_PIE ON)
