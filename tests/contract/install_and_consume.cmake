# Installs the contract component of BUILD_DIR into WORK_DIR/prefix, then configures, builds and
# runs the consumer in CONSUMER_SOURCE against that prefix (its CMakeLists tries the components).
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --component contract --prefix ${prefix})
foreach(file include/vexa/VEXA_PluginContract.h include/vexa/VEXA_HostRecords.h include/qorel/QOREL_EngineInterface.h
             share/cmake/VexaContract/VexaContractConfig.cmake share/cmake/VexaContract/VexaContractConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the installed package lacks ${file}")
  endif()
endforeach()
# Headers only: nothing of the package lies in an architecture's folder (the consumer checks
# that a 32-bit project finds it too).
file(GLOB_RECURSE architecture_files ${prefix}/lib/* ${prefix}/lib64/*)
if(architecture_files)
  message(FATAL_ERROR "the contract package has files of an architecture: ${architecture_files}")
endif()
run_step(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
         -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run_step(${WORK_DIR}/build/contract_consumer)
message(STATUS "the consumer built and ran against ${prefix}")
