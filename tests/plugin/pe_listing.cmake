# Helpers of the module checks that read `objdump -p` of a Windows module.

# Runs `${LISTER} -p ${MODULE}` into `out`; fails with the lister's error.
function(pe_listing out)
  execute_process(COMMAND ${LISTER} -p ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "${LISTER} failed on ${MODULE}: ${error}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

# The names of the block of `listing` that starts at `marker` and ends at the first empty line
# (later sections have rows of the same shape), each row's `prefix` (a regex) removed. Fails with
# `absent` when the marker is not there.
function(pe_block_names listing marker prefix absent out)
  string(FIND "${listing}" "${marker}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${MODULE} ${absent}")
  endif()
  string(SUBSTRING "${listing}" ${start} -1 block)
  string(FIND "${block}" "\n\n" end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${block}" 0 ${end} block)
  endif()
  string(REGEX MATCHALL "${prefix}[^\n]+" rows "${block}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^${prefix}" "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
