# Installs one manual page, run by cmake --install (and so by cpack).
# In: page_source, the page with @ASCIIFLIP_VERSION@, @ASCIIFLIP_DOCDIR@ and
# @ASCIIFLIP_LICENCE@ in it; page_output, where the filled-in page is made;
# page_destination, the folder it goes to; page_gzip, whether to gzip it.
# ASCIIFLIP_DOCDIR comes in relative to the prefix, or absolute.

if(NOT IS_ABSOLUTE "${ASCIIFLIP_DOCDIR}")
  set(ASCIIFLIP_DOCDIR "${CMAKE_INSTALL_PREFIX}/${ASCIIFLIP_DOCDIR}")
endif()
if(NOT IS_ABSOLUTE "${page_destination}")
  set(page_destination "${CMAKE_INSTALL_PREFIX}/${page_destination}")
endif()
configure_file("${page_source}" "${page_output}" @ONLY)
if(page_gzip)
  # -n leaves the name and time out, so the same page always gives the same bytes.
  execute_process(COMMAND gzip -9nf "${page_output}" COMMAND_ERROR_IS_FATAL ANY)
  string(APPEND page_output .gz)
endif()
file(INSTALL "${page_output}" DESTINATION "${page_destination}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
