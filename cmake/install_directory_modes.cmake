# Run twice by the install, first and last (see the top CMakeLists.txt): the folders the
# install makes are 0755 whatever the umask of whoever installs, as a package's must be (a
# 0700 libexec/pelrin keeps a run as another user from its pelcmd). Folders that were there
# before keep their modes.
set(pelrin_top "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(pelrin_chain)
foreach(relative IN LISTS pelrin_install_dirs)
  set(dir "${pelrin_top}/${relative}")
  while(NOT dir STREQUAL pelrin_top)
    list(APPEND pelrin_chain "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
# In a staging directory (DESTDIR) the prefix itself is made too, and so are its parents.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  set(dir "${pelrin_top}")
  file(TO_CMAKE_PATH "$ENV{DESTDIR}" pelrin_destdir)
  string(REGEX REPLACE "/+$" "" pelrin_destdir "${pelrin_destdir}")
  while(NOT dir STREQUAL pelrin_destdir AND NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
    list(APPEND pelrin_chain "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endif()
list(REMOVE_DUPLICATES pelrin_chain)

if(pelrin_directory_step STREQUAL "before")
  set(pelrin_existing_dirs)
  foreach(dir IN LISTS pelrin_chain)
    if(IS_DIRECTORY "${dir}")
      list(APPEND pelrin_existing_dirs "${dir}")
    endif()
  endforeach()
else()
  foreach(dir IN LISTS pelrin_chain)
    list(FIND pelrin_existing_dirs "${dir}" existed)
    # Everything in a staging directory (DESTDIR) is the install's own.
    if(IS_DIRECTORY "${dir}" AND (existed EQUAL -1 OR NOT "$ENV{DESTDIR}" STREQUAL ""))
      file(CHMOD "${dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
