# Copies the shipped program folder next to the executable. The batch programs,
# the shell file they share (read, not run: no run bit) and the Python module
# that the compiler batch runs are refreshed on every build; everything else
# may hold the user's own work (settings, glyph table, template, pictures,
# documents) and is copied only where it is missing.
file(GLOB_RECURSE entries RELATIVE ${SRC} ${SRC}/*)
foreach(dir tool pic data)
  file(MAKE_DIRECTORY ${DST}/${dir})
endforeach()
foreach(rel ${entries})
  get_filename_component(name ${rel} NAME)
  if(name STREQUAL ".gitkeep")
    continue()
  endif()
  get_filename_component(reldir ${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${DST}/${reldir})
  if(rel MATCHES "\\.bat$")
    file(COPY ${SRC}/${rel} DESTINATION ${DST}/${reldir} FILE_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(rel MATCHES "\\.(py|sh)$")
    file(COPY ${SRC}/${rel} DESTINATION ${DST}/${reldir})
  elseif(NOT EXISTS ${DST}/${rel})
    file(COPY ${SRC}/${rel} DESTINATION ${DST}/${reldir})
  endif()
endforeach()
