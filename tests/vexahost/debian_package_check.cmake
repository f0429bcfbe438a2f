# Makes the Debian package of BUILD_DIR in WORK_DIR, installs it there with dpkg and runs the
# installed vexahost's demo on a fresh state folder.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "step failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step(cpack -G DEB -B ${WORK_DIR}/out)
file(GLOB packages ${WORK_DIR}/out/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${packages}")
endif()
run_step(dpkg-deb --info ${packages})
if(NOT step_output MATCHES "Package: vexa-qorel" OR NOT step_output MATCHES "Depends: [^\n]*libsqlite3")
  message(FATAL_ERROR "unexpected control data:\n${step_output}")
endif()
# dpkg installs it into a root of its own (an empty package database there, so the system's
# libraries it depends on are not known to it: --force-depends).
set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
file(TOUCH ${root}/var/lib/dpkg/status)
run_step(dpkg --root=${root} --force-depends --force-not-root --log=${WORK_DIR}/dpkg.log -i ${packages})
run_step(dpkg --root=${root} --status vexa-qorel)
if(NOT step_output MATCHES "Status: install ok installed")
  message(FATAL_ERROR "dpkg does not report the package installed:\n${step_output}")
endif()
set(prefix ${root}/opt/vexa)
foreach(file bin/vexahost bin/vexareg lib/plugEngineQOREL.so lib/qorelkit.dll lib/libvexa_msgbuffer.so
             include/vexa/VEXA_PluginContract.h share/doc/plugEngineQOREL/README.md share/man/man1/vexahost.1
             share/man/man1/vexareg.1 share/bash-completion/completions/vexahost
             share/bash-completion/completions/vexareg)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()
run_step(${prefix}/bin/vexahost --state ${WORK_DIR}/state demo)
if(NOT step_output MATCHES "service start: 0x20250001 done" OR NOT step_output MATCHES "send 2 files: 0x20250001 done"
   OR NOT step_output MATCHES "package pkg-")
  message(FATAL_ERROR "the installed demo did not send its package:\n${step_output}")
endif()
