# The installed layout and the Debian package.
#
#   bin/                      vexahost, vexareg
#   lib/                      the plug-in, the host kit's libraries, the engine stand-in (the
#                             plug-in finds the engine in its own folder, and the libraries by
#                             RPATH $ORIGIN); on Windows these lie in bin/ beside the programs
#   include/, lib/cmake/      the contract headers and their CMake package (component contract)
#   share/doc/plugEngineQOREL README and docs
#
# `cpack -G DEB` in a Linux build folder makes the package; it installs under /opt/vexa.
include(GNUInstallDirs)

if(WIN32)
  set(VEXA_INSTALL_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VEXA_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS vexahost vexareg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS plugEngineQOREL qorelkit vexa_msgbuffer vexa_log vexa_install
        RUNTIME DESTINATION ${VEXA_INSTALL_MODULE_DIR} COMPONENT runtime
        LIBRARY DESTINATION ${VEXA_INSTALL_MODULE_DIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT contract)
# The programs find the libraries in ../lib once installed (next to themselves in the build).
if(NOT WIN32)
  set_target_properties(vexahost vexareg PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime FILES_MATCHING PATTERN "*.md")

set(CPACK_PACKAGE_NAME "vexa-qorel")
set(CPACK_PACKAGE_VENDOR "VEXA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plugEngineQOREL plug-in with the vexahost command-line host and the engine stand-in")
set(CPACK_PACKAGE_CONTACT "VEXA plug-in developers <plugins@vexa.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/vexa")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_COMPONENTS_ALL runtime contract)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
