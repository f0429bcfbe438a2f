# Compares the exports of a module with the plug-in's export list.
#
#   cmake -DMODULE=<file> -DFORMAT=elf|pe -DLISTER=<nm or objdump> -DCXXFILT=<c++filt> -P check_exports.cmake
#
# ELF: the defined symbols of the dynamic symbol table (nm -D --defined-only).
# PE:  the names of the export table (objdump -p).
#
# The rule: the module exports the ten Plugin_Interface_ functions under their plain names and
# the class IQORELInterface, nothing else. ELF: a symbol belongs to the class when its demangled
# name is a member ("IQORELInterface::...") or its vtable, typeinfo or typeinfo name; every member
# that the class declares must be among them (constructor, destructor and the twelve others).
# PE: the class's members carry MSVC's decorated names ("??0IQORELInterface@@..." the
# constructor, "??1..." the destructor, "?Member@IQORELInterface@@..." a member), each of the
# fourteen exactly once, and no name of g++'s; the MSVC-ABI leg turns each back into its
# declaration and links a host against them.
cmake_minimum_required(VERSION 3.25)
foreach(var MODULE FORMAT LISTER CXXFILT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports.cmake needs -D${var}=...")
  endif()
endforeach()

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${LISTER} -D --defined-only -P ${MODULE}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "${LISTER} failed on ${MODULE}: ${error}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
elseif(FORMAT STREQUAL "pe")
  include(${CMAKE_CURRENT_LIST_DIR}/pe_listing.cmake)
  pe_listing(listing)
  pe_block_names("${listing}" "[Ordinal/Name Pointer] Table" "\t\\[ *[0-9]+\\] " "has no export name table" names)
else()
  message(FATAL_ERROR "unknown FORMAT ${FORMAT}")
endif()

if(NOT names)
  message(FATAL_ERROR "${MODULE} exports nothing")
endif()

# Fails with the lists `unexpected` and `missing` of the caller when either is not empty.
function(report_exports exported note)
  if(unexpected OR missing)
    list(JOIN unexpected "\n  " unexpected_text)
    list(JOIN missing "\n  " missing_text)
    message(FATAL_ERROR "${MODULE}:\nexported but not in the list:\n  ${unexpected_text}\nin the list but not exported:\n  ${missing_text}")
  endif()
  list(LENGTH exported count)
  message(STATUS "${MODULE}: ${count} exports, all in the list${note}")
endfunction()

set(entry_points Initialize PostInitialize PreUninitialize Uninitialize QueryInterface Release GetModuleID
    GetModuleVersion CallFunc OnNotify)
list(TRANSFORM entry_points PREPEND "Plugin_Interface_")

if(FORMAT STREQUAL "pe")
  set(msvc_members "??0" "??1" Initialize CreateGUID IniEngine UnInitialize RegiCommands UnregiCommands
      SetShutdownFlag GetModuleID GetInterfaceID GetModuleVersion CallFunc Convert2FBDataEx
      PrepareClientFeedbackData)
  set(unexpected "")
  set(found "")
  foreach(name IN LISTS names)
    if(name IN_LIST entry_points)
      list(APPEND found "${name}")
    elseif(name MATCHES "^(\\?\\?[01]|\\?[A-Za-z0-9_]+@)IQORELInterface@@")
      string(REGEX REPLACE "^\\?([A-Za-z0-9_]+)@$" "\\1" member "${CMAKE_MATCH_1}")
      if(member IN_LIST msvc_members AND NOT member IN_LIST found)
        list(APPEND found "${member}")
      else()
        list(APPEND unexpected "${name}")
      endif()
    else()
      list(APPEND unexpected "${name}")
    endif()
  endforeach()
  set(missing "")
  foreach(required IN LISTS entry_points msvc_members)
    if(NOT required IN_LIST found)
      list(APPEND missing "${required}")
    endif()
  endforeach()
  report_exports("${names}" ", the class by MSVC's names")
  return()
endif()

# Demangle all names at once, one per line, in order.
string(REPLACE ";" "\n" mangled "${names}")
get_filename_component(module_name ${MODULE} NAME)
set(names_file ${CMAKE_CURRENT_BINARY_DIR}/check_exports_${module_name}.txt)
file(WRITE ${names_file} "${mangled}\n")
execute_process(COMMAND ${CXXFILT} INPUT_FILE ${names_file} OUTPUT_VARIABLE demangledText RESULT_VARIABLE failed)
file(REMOVE ${names_file})
if(failed)
  message(FATAL_ERROR "${CXXFILT} failed")
endif()
string(REGEX MATCHALL "[^\n]+" demangled "${demangledText}")
set(class_members "IQORELInterface::IQORELInterface(" "IQORELInterface::~IQORELInterface("
    "IQORELInterface::Initialize(" "IQORELInterface::CreateGUID(" "IQORELInterface::IniEngine("
    "IQORELInterface::UnInitialize(" "IQORELInterface::RegiCommands(" "IQORELInterface::UnregiCommands("
    "IQORELInterface::SetShutdownFlag(" "IQORELInterface::GetModuleID(" "IQORELInterface::GetInterfaceID("
    "IQORELInterface::GetModuleVersion(" "IQORELInterface::CallFunc(" "vtable for IQORELInterface")

set(unexpected "")
set(found_members "")
set(found_entry_points "")
foreach(name IN LISTS demangled)
  if(name IN_LIST entry_points)
    list(APPEND found_entry_points "${name}")
  elseif(name MATCHES "^IQORELInterface::" OR name STREQUAL "vtable for IQORELInterface"
         OR name STREQUAL "typeinfo for IQORELInterface" OR name STREQUAL "typeinfo name for IQORELInterface")
    foreach(member IN LISTS class_members)
      string(FIND "${name}" "${member}" at)
      if(at EQUAL 0)
        list(APPEND found_members "${member}")
      endif()
    endforeach()
  else()
    list(APPEND unexpected "${name}")
  endif()
endforeach()

set(missing "")
foreach(required IN LISTS entry_points class_members)
  if(NOT required IN_LIST found_entry_points AND NOT required IN_LIST found_members)
    list(APPEND missing "${required}")
  endif()
endforeach()

report_exports("${demangled}" "")
