# vexa_stamp_version(<target> <major> <minor> <patch> <build>)
#
# Gives a module a file version that the platform layer's version reader finds:
#  - Windows: a VERSIONINFO resource (read with GetFileVersionInfoW / VerQueryValueW).
#  - Linux:   an ELF note named "VEXA", type 1, in section .note.vexa.version (SHT_NOTE, so the
#             linker places it in a PT_NOTE segment); its descriptor is dwFileVersionMS and
#             dwFileVersionLS as two little-endian 32-bit words, exactly as in VS_FIXEDFILEINFO.
set(VEXA_VERSION_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  enable_language(RC)
endif()

function(vexa_stamp_version target major minor patch build)
  math(EXPR ms "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR ls "(${patch} << 16) | ${build}" OUTPUT_FORMAT HEXADECIMAL)
  set(VEXA_VER_MAJOR ${major})
  set(VEXA_VER_MINOR ${minor})
  set(VEXA_VER_PATCH ${patch})
  set(VEXA_VER_BUILD ${build})
  set(VEXA_VER_MS ${ms})
  set(VEXA_VER_LS ${ls})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VEXA_VER_FILETYPE 0x1)
  else()
    set(VEXA_VER_FILETYPE 0x2)
  endif()
  set(VEXA_VER_NAME ${target})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/version_stamp)
  if(WIN32)
    configure_file(${VEXA_VERSION_TEMPLATE_DIR}/version.rc.in ${out_dir}/${target}_version.rc @ONLY)
    target_sources(${target} PRIVATE ${out_dir}/${target}_version.rc)
  else()
    configure_file(${VEXA_VERSION_TEMPLATE_DIR}/version_note.S.in ${out_dir}/${target}_version_note.S @ONLY)
    # Compiled by the C compiler driver; an explicit LANGUAGE makes CMake pass "-x c", which the
    # later "-x assembler-with-cpp" overrides for this file.
    set_source_files_properties(${out_dir}/${target}_version_note.S PROPERTIES LANGUAGE C
                                COMPILE_OPTIONS "-x;assembler-with-cpp")
    target_sources(${target} PRIVATE ${out_dir}/${target}_version_note.S)
  endif()
endfunction()
