# Installs the whole of BUILD_DIR stripped into WORK_DIR/prefix, checks the installed binaries
# are stripped, builds the C host and C engine of CONSUMER_SOURCE against the installed package
# with warnings as errors, and runs the host on the installed plug-in with the C engine as the
# engine of its module folder, in two cases of the client GUID in the registry:
#  - an empty value: the plug-in has the engine make a GUID and stores it, then its start-up stops
#    at the configuration repository, which this host does not offer; the engine was never
#    started, so its stop fails;
#  - a stored value: the plug-in takes it, starts the engine, stops at the command service
#    (not offered either) and stops the engine again at the shutdown.
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
set(module_dir ${prefix}/lib/vexa/modules/10007)
foreach(binary bin/vexahost bin/vexareg lib/vexa/modules/10007/plugEngineQOREL.so
               lib/vexa/modules/10007/qorelkit.dll lib/vexa/hostkit/libvexa_log.so.${VERSION})
  run_step(${READELF} -S --wide ${prefix}/${binary})
  if(NOT step_output MATCHES "\\.dynsym" OR step_output MATCHES "\\.symtab|\\.debug_")
    message(FATAL_ERROR "${binary} was not installed stripped:\n${step_output}")
  endif()
endforeach()

run_step(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
         -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(ENV{VEXA_COMMON_APPDATA} ${WORK_DIR}/appdata)
set(ENV{VEXA_INSTALL_DIR} ${WORK_DIR}/installed)
set(guid_key "HKLM\\SOFTWARE\\Kestrova\\VEXA")
set(engine_guid 0C0E0C0E-0000-4000-8000-000000000011)  # what c_engine.c generates
set(stored_guid 5A5A5A5A-0000-4000-8000-000000000001)
string(REPLACE "." ";" version_parts "${VERSION}")
list(GET version_parts 0 major)
list(GET version_parts 1 minor)
list(GET version_parts 3 build)

# Each case: the GUID value before the run, the lines that differ between the cases, the GUID after.
set(empty_before "")
set(empty_uninitialize 0xE0250011)
set(empty_engine_calls "KV_FB_genGuid KV_FB_genGuid KV_FB_uninitEng")
set(empty_after ${engine_guid})
set(stored_before ${stored_guid})
set(stored_uninitialize 0x20250001)
set(stored_engine_calls "KV_FB_initLog KV_FB_initEng KV_FB_uninitEng")
set(stored_after ${stored_guid})
foreach(case empty stored)
  set(ENV{VEXA_REGISTRY_ROOT} ${WORK_DIR}/registry-${case})
  # Not run_step: an empty value must reach vexareg as an argument.
  execute_process(COMMAND ${prefix}/bin/vexareg add ${guid_key} /v QOREL_GUID /t REG_SZ /d "${${case}_before}" /f
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${case}: vexareg could not preset the client GUID (${rc})")
  endif()
  run_step(${WORK_DIR}/build/c_host ${module_dir}/plugEngineQOREL.so ${WORK_DIR}/build)
  string(JOIN "\n" expected
    "plug-in exports: 10 of 10"
    "engine exports: 23 of 23"
    "module 10007 version ${major}.${minor}, build ${build}"
    "Plugin_Interface_Initialize: 0x20250001"
    "Plugin_Interface_PostInitialize: 0xE0FF000D"
    "interface object: given"
    "Plugin_Interface_PreUninitialize: 0xE0FF000D"
    "Plugin_Interface_Uninitialize: ${${case}_uninitialize}"
    "engine calls: ${${case}_engine_calls}"
    "")
  if(NOT step_output STREQUAL expected)
    message(FATAL_ERROR "${case}: the C host printed:\n${step_output}\nexpected:\n${expected}")
  endif()
  run_step(${prefix}/bin/vexareg query ${guid_key} /v QOREL_GUID)
  if(NOT step_output MATCHES "QOREL_GUID +REG_SZ +${${case}_after}")
    message(FATAL_ERROR "${case}: the client GUID is not ${${case}_after}:\n${step_output}")
  endif()
endforeach()
message(STATUS "the C host and the C engine built and ran against ${prefix}")
