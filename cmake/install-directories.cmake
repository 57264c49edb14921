# Run by cmake --install twice, with asciiflip_directories the directories
# that the install puts files in, relative to the prefix or absolute. The
# first time it notes in asciiflip_made_directories those that are not
# there yet, with their parents that are not; the second time it gives each
# of those that it made 0755, which CMake's mkdir does not under a strict
# umask.

if(NOT DEFINED asciiflip_made_directories)
  set(asciiflip_made_directories "")
  foreach(directory IN LISTS asciiflip_directories)
    if(NOT IS_ABSOLUTE "${directory}")
      set(directory "${CMAKE_INSTALL_PREFIX}/${directory}")
    endif()
    set(directory "$ENV{DESTDIR}${directory}")
    while(NOT EXISTS "${directory}")
      list(APPEND asciiflip_made_directories "${directory}")
      get_filename_component(directory "${directory}" DIRECTORY)
    endwhile()
  endforeach()
else()
  foreach(directory IN LISTS asciiflip_made_directories)
    # A directory that nothing went into is not made.
    if(IS_DIRECTORY "${directory}")
      file(CHMOD "${directory}" DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endif()
