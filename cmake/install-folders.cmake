# Run by cmake --install twice, with asciiflip_folders the folders that the
# install puts files in, relative to the prefix or absolute. The first time
# it notes in asciiflip_made_folders those that are not there yet, with
# their parents that are not; the second time it gives each of those that
# it made 0755, which CMake's mkdir does not under a strict umask.

if(NOT DEFINED asciiflip_made_folders)
  set(asciiflip_made_folders "")
  foreach(folder IN LISTS asciiflip_folders)
    if(NOT IS_ABSOLUTE "${folder}")
      set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
    endif()
    set(folder "$ENV{DESTDIR}${folder}")
    while(NOT EXISTS "${folder}")
      list(APPEND asciiflip_made_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
else()
  foreach(folder IN LISTS asciiflip_made_folders)
    # A folder that nothing went into is not made.
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
