# Checks what a Windows module imports from the host's installation library.
#
#   cmake -DMODULE=<file.dll> -DLISTER=<objdump> -P check_install_imports.cmake
#
# The rule: the module imports from vexa_install.dll exactly the four installation functions,
# each under MSVC's decorated name over std::wstring (the names a library built with Microsoft's
# compiler exports), and no name of g++'s.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/pe_listing.cmake)
pe_listing(listing)
pe_block_names("${listing}" "DLL Name: vexa_install.dll" "\t[0-9a-f]+\t +[0-9]+  " "imports nothing from vexa_install.dll" imported)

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
