# vexa_library_api(<target> <MACRO>)
#
# Defines the linkage macro of a contract header (see VEXA_Api.h): the export attribute while
# <target> itself is compiled, the import attribute for everything that links <target>.
function(vexa_library_api target macro)
  if(WIN32)
    set(export_attr "__declspec(dllexport)")
    set(import_attr "__declspec(dllimport)")
  else()
    set(export_attr "__attribute__((visibility(\"default\")))")
    set(import_attr "")
  endif()
  target_compile_definitions(${target} PRIVATE "${macro}=${export_attr}" INTERFACE "${macro}=${import_attr}")
endfunction()

# vexa_module_naming(<target> <file name>): a module whose file keeps one name on every platform
# (the engine library is "qorelkit.dll" on Linux too).
function(vexa_module_file_name target file_name)
  get_filename_component(stem ${file_name} NAME_WE)
  get_filename_component(ext ${file_name} LAST_EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext})
endfunction()
