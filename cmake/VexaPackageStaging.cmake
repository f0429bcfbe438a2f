# Run by cpack on the package's files in its staging folder, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS), to finish them as Debian's own tools do:
#  - every manual page is compressed (gzip -9, no name or time stamp), whatever rule installed it;
#  - the .comment section (compiler version strings) leaves the ELF files cpack has stripped.
find_program(gzip_program gzip REQUIRED)
file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  if(file MATCHES "/share/man/man[^/]*/[^/]+$" AND NOT file MATCHES "\\.gz$")
    execute_process(COMMAND ${gzip_program} -9nf "${file}" RESULT_VARIABLE rc)
  else()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND ${CPACK_VEXA_STRIP} --remove-section=.comment "${file}" RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot finish ${file} for the package")
  endif()
endforeach()
