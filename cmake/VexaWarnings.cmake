# Project-wide warning flags, applied through vexa_set_warnings(target).
function(vexa_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
