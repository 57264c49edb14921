# Installs one manual page, run by cmake --install, which fills it in with
# the directories of the prefix it goes to, also one given only to
# cmake --install --prefix; it writes it straight into the destination, so
# that an install changes nothing in the build tree.
# In: page_source, the page with @ASCIIFLIP_VERSION@, @ASCIIFLIP_DATADIR@,
# @ASCIIFLIP_DOCDIR@ and @ASCIIFLIP_LICENCE@ in it; page_destination, the
# directory it goes to. The directories come in relative to the prefix, or
# absolute.

foreach(directory IN ITEMS ASCIIFLIP_DATADIR ASCIIFLIP_DOCDIR page_destination)
  if(NOT IS_ABSOLUTE "${${directory}}")
    set(${directory} "${CMAKE_INSTALL_PREFIX}/${${directory}}")
  endif()
endforeach()
get_filename_component(page_name "${page_source}" NAME_WLE)
set(page "$ENV{DESTDIR}${page_destination}/${page_name}")
message(STATUS "Installing: ${page}")

file(READ "${page_source}" page_text)
string(CONFIGURE "${page_text}" page_text @ONLY)
file(MAKE_DIRECTORY "$ENV{DESTDIR}${page_destination}")
file(WRITE "${page}" "${page_text}")
# file(WRITE) leaves what the umask gives.
file(CHMOD "${page}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The manifest names the page without DESTDIR, as file(INSTALL) names what
# it installs, so that the page is listed with the rest.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${page_destination}/${page_name}")
