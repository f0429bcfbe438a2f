# Checks what a Windows module imports from the host's installation library.
#
#   cmake -DMODULE=<file.dll> -DLISTER=<objdump> -P check_install_imports.cmake
#
# The rule: the module imports from vexa_install.dll exactly the four installation functions,
# each under MSVC's decorated name over std::wstring (the names a library built with Microsoft's
# compiler exports), and no name of g++'s.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${LISTER} -p ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
  message(FATAL_ERROR "${LISTER} failed on ${MODULE}: ${error}")
endif()
string(FIND "${listing}" "DLL Name: vexa_install.dll" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} imports nothing from vexa_install.dll")
endif()
string(SUBSTRING "${listing}" ${start} -1 block)
string(FIND "${block}" "\n\n" end)
string(SUBSTRING "${block}" 0 ${end} block)
string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+  [^\n]+" rows "${block}")
set(imported "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+  " "" name "${row}")
  list(APPEND imported "${name}")
endforeach()

set(wstring "AEAV?$basic_string@_WU?$char_traits@_W@std@@V?$allocator@_W@2@@std@@")
set(expected "?GetInstalledFolder@@YAH${wstring}@Z" "?CoordinateBackSlash@@YAH${wstring}@Z"
    "?CreateDirectoryTree@@YAH${wstring}HH@Z" "?CreateDirectoryTreeWithEveryoneReadWrite@@YAH${wstring}@Z")
list(SORT imported)
list(SORT expected)
if(NOT imported STREQUAL expected)
  list(JOIN imported "\n  " imported_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "${MODULE} imports from vexa_install.dll:\n  ${imported_text}\nexpected:\n  ${expected_text}")
endif()
message(STATUS "${MODULE}: the four installation functions by MSVC's names")
