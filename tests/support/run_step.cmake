# run_step(<command> [args...]): one step of a test script run with cmake -P. The step runs in
# ${STEP_DIR} when that is set; a non-zero exit ends the script with the step's output. Its
# standard output is left in step_output.
function(run_step)
  set(working_dir)
  if(DEFINED STEP_DIR)
    set(working_dir WORKING_DIRECTORY ${STEP_DIR})
  endif()
  execute_process(COMMAND ${ARGN} ${working_dir} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()
