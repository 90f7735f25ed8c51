# Read by cpack before it packs: a package of programs built for another prefix would name
# places that are not there once it is installed.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PELRIN_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "pelrin: this tree is configured for ${CPACK_PELRIN_CONFIGURED_PREFIX}, "
                      "the Debian package installs to /usr: make it with scripts/package")
endif()
