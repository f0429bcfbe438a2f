# Installs the contract component of BUILD_DIR into WORK_DIR/prefix, then configures, builds and
# runs the consumer in CONSUMER_SOURCE against that prefix.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --component contract --prefix ${prefix})
foreach(header vexa/VEXA_PluginContract.h vexa/VEXA_HostRecords.h qorel/QOREL_EngineInterface.h)
  if(NOT EXISTS ${prefix}/include/${header})
    message(FATAL_ERROR "the installed package lacks include/${header}")
  endif()
endforeach()
run_step(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run_step(${WORK_DIR}/build/contract_consumer)
message(STATUS "the consumer built and ran against ${prefix}")
