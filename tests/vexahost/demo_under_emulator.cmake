# The Windows build's demo through the emulator, twice on one state folder: both runs end with
# exit code 0, every step done and the demo's package listed, and the second run finds the
# client GUID of the first.
file(REMOVE_RECURSE ${STATE})
foreach(run first second)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} --state ${STATE} --json demo
                  INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${run} demo: exit ${rc}\n${out}\n${err}")
  endif()
  string(JSON guid_${run} GET "${out}" output clientGuid)
  string(JSON after GET "${out}" output number-8 after)
  string(JSON packages LENGTH "${out}" output packages)
  if(packages LESS 1)
    message(FATAL_ERROR "${run} demo listed no package\n${out}")
  endif()
  if(guid_${run} STREQUAL "" OR NOT after EQUAL 250)
    message(FATAL_ERROR "${run} demo: GUID [${guid_${run}}], number-8 after the set [${after}]\n${out}")
  endif()
endforeach()
if(NOT guid_first STREQUAL guid_second)
  message(FATAL_ERROR "the second demo made another GUID: ${guid_first} then ${guid_second}")
endif()
