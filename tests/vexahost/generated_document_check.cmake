# The committed DOCUMENT must be exactly what `PROGRAM codes --markdown` prints; regenerate it
# with that command when the table changes.
execute_process(COMMAND ${PROGRAM} codes --markdown RESULT_VARIABLE rc OUTPUT_VARIABLE generated)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} codes --markdown failed (${rc})")
endif()
file(READ ${DOCUMENT} committed)
if(NOT committed STREQUAL generated)
  message(FATAL_ERROR "${DOCUMENT} differs from the table; regenerate it: vexahost codes --markdown > docs/result-codes.md")
endif()
