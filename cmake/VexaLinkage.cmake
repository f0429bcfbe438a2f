# The export and import attributes of this platform's dynamic libraries.
if(WIN32)
  set(VEXA_EXPORT_ATTRIBUTE "__declspec(dllexport)")
  set(VEXA_IMPORT_ATTRIBUTE "__declspec(dllimport)")
else()
  set(VEXA_EXPORT_ATTRIBUTE "__attribute__((visibility(\"default\")))")
  set(VEXA_IMPORT_ATTRIBUTE "")
endif()

# vexa_library_api(<target> <MACRO>)
#
# Defines the linkage macro of a contract header (see vexa/VEXA_Api.h): the export attribute
# while <target> itself is compiled, the import attribute for everything that links <target>.
function(vexa_library_api target macro)
  target_compile_definitions(${target} PRIVATE "${macro}=${VEXA_EXPORT_ATTRIBUTE}"
                                       INTERFACE "${macro}=${VEXA_IMPORT_ATTRIBUTE}")
endfunction()

# vexa_module_exports(<target> <MACRO>)
#
# A module that is loaded by path and never linked against (a plug-in, a test module): <MACRO>
# is the export attribute while <target> is compiled, and nothing for anyone else.
function(vexa_module_exports target macro)
  target_compile_definitions(${target} PRIVATE "${macro}=${VEXA_EXPORT_ATTRIBUTE}")
endfunction()

# vexa_module_naming(<target> <file name>): a module whose file keeps one name on every platform
# (the engine library is "qorelkit.dll" on Linux too).
function(vexa_module_file_name target file_name)
  get_filename_component(stem ${file_name} NAME_WE)
  get_filename_component(ext ${file_name} LAST_EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext})
endfunction()

# vexa_import_library(<target> <def file>) (Windows): an import library made by dlltool from a
# module-definition file, as an imported target. Used where a module imports names that its own
# compiler cannot spell (MSVC's decorated names) or that clash with the C runtime's.
function(vexa_import_library target def_file)
  get_filename_component(stem ${def_file} NAME_WE)
  set(archive ${CMAKE_BINARY_DIR}/lib/lib${stem}_import.a)
  add_custom_command(OUTPUT ${archive}
                     COMMAND ${CMAKE_DLLTOOL} --input-def ${def_file} --output-lib ${archive}
                     DEPENDS ${def_file}
                     COMMENT "Import library from ${stem}.def")
  add_custom_target(${target}_archive DEPENDS ${archive})
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${archive})
  add_dependencies(${target} ${target}_archive)
endfunction()
