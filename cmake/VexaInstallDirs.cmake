# Where an installation puts each part, below the prefix (GNUInstallDirs; Linux):
#
#   bin/                           vexahost, vexareg
#   lib/vexa/                      the host's own folder, private to it (outside the system's
#                                  library search path):
#     hostkit/                     the host kit's libraries (libvexa_msgbuffer.so.6, ...)
#     modules/10007/               the plug-in with its engine stand-in qorelkit.dll: a module
#                                  folder of its own, named by the module number, as the host
#                                  keeps its modules
#   (the libraries are not in lib/vexa itself: a Debian package with shared libraries one folder
#   below /usr/lib gets ldconfig calls in its maintainer scripts from cpack, which do nothing for
#   a private folder and keep the package from installing into another root)
#   include/vexa/, include/qorel/  the contract headers
#   share/cmake/VexaContract/      their CMake package (headers only, so architecture-independent)
#   share/doc/vexa-qorel/          README, docs, copyright, changelog (the package's name)
#
# Windows: programs, libraries, the plug-in and the engine all lie in bin/, where the loader finds
# a program's DLLs. Included before the components, which install into these folders.
include(GNUInstallDirs)

set(VEXA_PACKAGE_NAME vexa-qorel)
set(VEXA_PLUGIN_MODULE_ID 10007)

# The documentation folder is named after the package, not the CMake project (a value given on
# the command line stays).
if(CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}")
  set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VEXA_PACKAGE_NAME})
endif()

if(WIN32)
  set(VEXA_INSTALL_HOSTKIT_DIR ${CMAKE_INSTALL_BINDIR})
  set(VEXA_INSTALL_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VEXA_INSTALL_HOSTKIT_DIR ${CMAKE_INSTALL_LIBDIR}/vexa/hostkit)
  set(VEXA_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/vexa/modules/${VEXA_PLUGIN_MODULE_ID})
endif()
set(VEXA_INSTALL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/VexaContract)

# vexa_install_rpath(<target> <install folder>): the installed <target>, which lies in <install
# folder> (not the host kit's), finds the host kit's libraries relative to itself ($ORIGIN),
# under any prefix.
function(vexa_install_rpath target folder)
  if(WIN32)
    return()
  endif()
  file(RELATIVE_PATH to_hostkit /${folder} /${VEXA_INSTALL_HOSTKIT_DIR})
  string(REGEX REPLACE "/$" "" to_hostkit "${to_hostkit}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_hostkit}")
endfunction()
