# Installs one manual page, run by cmake --install (and so by cpack).
# In: page_source, the page with @ASCIIFLIP_VERSION@, @ASCIIFLIP_DOCDIR@ and
# @ASCIIFLIP_LICENCE@ in it; page_destination, the folder it goes to;
# page_gzip, whether to gzip it. ASCIIFLIP_DOCDIR and page_destination come
# in relative to the prefix, or absolute.

foreach(folder IN ITEMS ASCIIFLIP_DOCDIR page_destination)
  if(NOT IS_ABSOLUTE "${${folder}}")
    set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
  endif()
endforeach()
get_filename_component(page_name "${page_source}" NAME_WLE)
# The manifest names the page without DESTDIR, as file(INSTALL) names what it installs.
set(listed "${page_destination}/${page_name}")
if(page_gzip)
  string(APPEND listed .gz)
endif()
set(page "$ENV{DESTDIR}${page_destination}/${page_name}")
set(installed "$ENV{DESTDIR}${listed}")
message(STATUS "Installing: ${installed}")

file(READ "${page_source}" page_text)
string(CONFIGURE "${page_text}" page_text @ONLY)
# Made as install() makes folders; the package build sets them all to 0755.
file(MAKE_DIRECTORY "$ENV{DESTDIR}${page_destination}")
file(WRITE "${page}" "${page_text}")
if(page_gzip)
  # -n leaves the name and time out, so the same page always gives the same bytes.
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endif()
file(CHMOD "${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${listed}")
