# The Windows build of vexareg run through the emulator (ctest passes -DEMULATOR and -DPROGRAM),
# held against the emulator's own reg.exe in the same prefix: text outside ASCII on the wide command line and back
# through a pipe in the console's code page, byte for byte as reg.exe writes it, a REG_SZ and a
# REG_DWORD added, queried and deleted in each view, the views kept apart, exit codes and
# messages. It works on the registry of the emulator's prefix, below
# HKLM\SOFTWARE\VexaTest\<unique>, and deletes that key in both views at the end.
string(RANDOM LENGTH 12 unique)
set(key "HKLM\\SOFTWARE\\VexaTest\\cli-${unique}")
set(shown "HKEY_LOCAL_MACHINE\\SOFTWARE\\VexaTest\\cli-${unique}")
set(name "Grüße 東京")
set(text "Straße 🌍")
set(done "The operation completed successfully.\n")
set(cancelled "The operation was cancelled.\n")
set(not_found "ERROR: The system was unable to find the specified registry key or value.\n")
set(failures 0)

# run(<exit code> <stdout> <stderr> ARGS...): one run, its outputs compared exactly ("\r\n" read as "\n").
function(run expected_exit expected_out expected_err)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN}
    INPUT_FILE /dev/null RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  if(NOT exit_code STREQUAL expected_exit OR NOT out STREQUAL expected_out OR NOT err STREQUAL expected_err)
    message(SEND_ERROR "vexareg ${ARGN}\n  exit ${exit_code}, expected ${expected_exit}\n"
                       "  stdout [${out}]\n  expected [${expected_out}]\n  stderr [${err}]\n  expected [${expected_err}]")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

# What reg.exe itself prints for a query, as the expected output ("\r\n" read as "\n").
if(DEFINED ENV{VEXA_WINEPREFIX})
  set(prefix $ENV{VEXA_WINEPREFIX})
else()
  get_filename_component(bin_dir ${PROGRAM} DIRECTORY)
  get_filename_component(prefix ${bin_dir}/../wineprefix ABSOLUTE)
endif()
function(reference out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VEXA_WINEPREFIX=${prefix} ${EMULATOR}
                          ${prefix}/drive_c/windows/system32/reg.exe ${ARGN}
    INPUT_FILE /dev/null RESULT_VARIABLE exit_code OUTPUT_VARIABLE out ERROR_QUIET)
  string(REPLACE "\r\n" "\n" out "${out}")
  if(NOT exit_code EQUAL 0 OR out STREQUAL "")
    message(SEND_ERROR "reg.exe ${ARGN} gave no reference output (exit ${exit_code})")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

foreach(view_pair "/reg:32|/reg:64" "/reg:64|/reg:32")
  string(REPLACE "|" ";" views "${view_pair}")
  list(GET views 0 view)
  list(GET views 1 other)
  run(0 "${done}" "" add "${key}" /v "${name}" /t REG_SZ /d "${text}" ${view})
  run(0 "${done}" "" add "${key}" /v Count /t REG_DWORD /d 4096 ${view})
  reference(expected query "${key}" /v "${name}" ${view})
  run(0 "${expected}" "" query "${key}" /v "${name}" ${view})
  run(0 "\n${shown}\n    Count    REG_DWORD    0x1000\n\n" "" query "${key}" /v Count ${view})
  run(1 "" "${not_found}" query "${key}" /v Count ${other})
  run(1 "${cancelled}" "" add "${key}" /v Count /t REG_DWORD /d 1 ${view})
  run(0 "\n${shown}\n    Count    REG_DWORD    0x1000\n\n" "" query "${key}" /v Count ${view})
  run(0 "${done}" "" delete "${key}" /v "${name}" /f ${view})
  run(1 "" "${not_found}" query "${key}" /v "${name}" ${view})
  run(0 "${done}" "" delete "${key}" /f ${view})
  run(1 "" "${not_found}" query "${key}" ${view})
endforeach()
run(1 "" "ERROR: Invalid syntax.\nType \"VEXAREG ADD /?\" for usage.\n"
    add "${key}" /v n /t REG_DWORD /d ten)

# Whatever happened above, nothing is left behind.
foreach(view /reg:32 /reg:64)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} delete "${key}" /f ${view}
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET)
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} vexareg runs did not give what was expected")
endif()
