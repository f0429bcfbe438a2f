# Makes the Debian package of BUILD_DIR in WORK_DIR and checks it as an administrator would: its
# control data, its files, its changelog, lintian's findings (each one a known and explained
# tag, docs/packaging.md), then installs it with dpkg into a root of its own and runs the demo
# with vexahost found on PATH.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_step.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(STEP_DIR ${BUILD_DIR})

run_step(cpack -G DEB -B ${WORK_DIR}/out)
file(GLOB package ${WORK_DIR}/out/*.deb)
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${package}")
endif()

run_step(dpkg-deb --info ${package})
foreach(field "Package: vexa-qorel\n" "Version: ${VERSION}\n" "Depends: [^\n]*libsqlite3"
              "Description: [^\n]+\n [^\n]+\n")  # a summary and an extended description
  if(NOT step_output MATCHES "${field}")
    message(FATAL_ERROR "the control data lacks \"${field}\":\n${step_output}")
  endif()
endforeach()

run_step(dpkg-deb --contents ${package})
set(contents "${step_output}")
set(expected_files usr/bin/vexahost usr/bin/vexareg usr/lib/vexa/modules/10007/plugEngineQOREL.so
                   usr/lib/vexa/modules/10007/qorelkit.dll usr/lib/vexa/hostkit/libvexa_msgbuffer.so.6
                   usr/include/vexa/VEXA_PluginContract.h usr/share/cmake/VexaContract/VexaContractConfig.cmake
                   usr/share/doc/vexa-qorel/README.md usr/share/doc/vexa-qorel/copyright
                   usr/share/doc/vexa-qorel/changelog.gz)
# The manual pages (compressed) and bash completions, made at build time.
foreach(program vexahost vexareg)
  list(APPEND expected_files usr/share/man/man1/${program}.1.gz usr/share/bash-completion/completions/${program})
endforeach()
foreach(file IN LISTS expected_files)
  if(NOT contents MATCHES " \\./${file}( |\n)")
    message(FATAL_ERROR "the package lacks ${file}:\n${contents}")
  endif()
endforeach()
# Nothing in /opt, nothing loose in the system's library folder.
if(contents MATCHES " \\./opt/" OR contents MATCHES " \\./usr/lib/[^/\n]+( |\n)")
  message(FATAL_ERROR "the package puts files in /opt or /usr/lib itself:\n${contents}")
endif()

# The changelog's latest entry is this version.
run_step(dpkg-deb -x ${package} ${WORK_DIR}/unpacked)
run_step(gzip -dc ${WORK_DIR}/unpacked/usr/share/doc/vexa-qorel/changelog.gz)
file(WRITE ${WORK_DIR}/changelog "${step_output}")
run_step(dpkg-parsechangelog -l ${WORK_DIR}/changelog --show-field Version)
if(NOT step_output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "the changelog's latest version is ${step_output}, the package's ${VERSION}")
endif()

# lintian, every tag shown. The tags this package keeps, each explained in docs/packaging.md.
set(known_tags hardening-no-bindnow hardening-no-fortify-functions)
run_step(lintian --info --display-info --pedantic --no-tag-display-limit ${package})
string(REGEX MATCHALL "(^|\n)[EWIPXO]: vexa-qorel[^\n]*" findings "${step_output}")
foreach(finding IN LISTS findings)
  string(STRIP "${finding}" finding)
  if(NOT finding MATCHES "^([EWIPXO]): vexa-qorel( [a-z]+)?: ([a-z0-9.+-]+)( (.*))?$")
    message(FATAL_ERROR "lintian wrote a line this check does not read: ${finding}")
  endif()
  set(severity ${CMAKE_MATCH_1})
  set(tag ${CMAKE_MATCH_3})
  if(severity STREQUAL "E" OR NOT tag IN_LIST known_tags)
    message(FATAL_ERROR "lintian found what the package must not have: ${finding}\n${step_output}")
  endif()
endforeach()

# dpkg installs it into a root of its own (an empty package database there, so the system's
# libraries it depends on are not known to it: --force-depends).
set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
file(TOUCH ${root}/var/lib/dpkg/status)
run_step(dpkg --root=${root} --force-depends --force-not-root --log=${WORK_DIR}/dpkg.log -i ${package})
run_step(dpkg --root=${root} --status vexa-qorel)
if(NOT step_output MATCHES "Status: install ok installed")
  message(FATAL_ERROR "dpkg does not report the package installed:\n${step_output}")
endif()

# The demo from PATH, as an administrator runs it: vexahost finds the installed plug-in and engine
# in the module folder by itself (the only copy it can find: none lies beside it).
set(ENV{PATH} "${root}/usr/bin:$ENV{PATH}")
run_step(sh -c "command -v vexahost")
if(NOT step_output STREQUAL "${root}/usr/bin/vexahost\n")
  message(FATAL_ERROR "vexahost on PATH is not the installed one: ${step_output}")
endif()
run_step(vexahost --state ${WORK_DIR}/state demo)
if(NOT step_output MATCHES "service start: 0x20250001 done" OR NOT step_output MATCHES "send 2 files: 0x20250001 done"
   OR NOT step_output MATCHES "package pkg-")
  message(FATAL_ERROR "the installed demo did not send its package:\n${step_output}")
endif()
