# Run first by the install, before anything is written: the systemd unit and the crontab line
# name pelswap by its installed path, and some paths cannot be written there. A line break or
# another control character ends a unit's setting and a crontab's line, a backslash before a %
# is no escape to cron, systemd runs no program whose path holds a quote, and a semicolon
# would split the path into a list in these install scripts.
set(pelswap_program "${CMAKE_INSTALL_PREFIX}/${pelrin_bindir}/pelswap")
# (A backslash as a list item would escape the separator after it: it is looked for alone.)
string(FIND "${pelswap_program}" "\\" backslash)
string(ASCII 59 character)
string(FIND "${pelswap_program}" "${character}" semicolon)
set(unwritable "'" "\"")
foreach(code RANGE 1 31)
  string(ASCII ${code} character)
  list(APPEND unwritable "${character}")
endforeach()
string(ASCII 127 character)
list(APPEND unwritable "${character}")
set(found -1)
foreach(character IN LISTS unwritable)
  string(FIND "${pelswap_program}" "${character}" at)
  if(NOT at EQUAL -1)
    set(found ${at})
  endif()
endforeach()
if(NOT found EQUAL -1 OR NOT backslash EQUAL -1 OR NOT semicolon EQUAL -1)
  message(FATAL_ERROR "pelrin: the install prefix '${CMAKE_INSTALL_PREFIX}' holds a quote, a "
                      "backslash, a semicolon or a control character, which the systemd unit "
                      "and the crontab line cannot name pelswap with; nothing was installed: "
                      "choose another prefix")
endif()
