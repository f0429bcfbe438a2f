# The install rules (the folders are VexaInstallDirs.cmake's) and the Debian package.
#
# `cmake --install <build> --prefix DIR --strip` installs stripped binaries; `cpack -G DEB` in a
# Linux build folder makes the package vexa-qorel, which installs under /usr (docs/packaging.md).

install(TARGETS vexahost vexareg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(TARGETS plugEngineQOREL qorelkit
        RUNTIME DESTINATION ${VEXA_INSTALL_MODULE_DIR} COMPONENT runtime
        LIBRARY DESTINATION ${VEXA_INSTALL_MODULE_DIR} COMPONENT runtime)
# Each library with its SONAME link (libvexa_log.so.6, what the programs load) and its plain name.
install(TARGETS vexa_msgbuffer vexa_log vexa_install
        RUNTIME DESTINATION ${VEXA_INSTALL_HOSTKIT_DIR} COMPONENT runtime
        LIBRARY DESTINATION ${VEXA_INSTALL_HOSTKIT_DIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT contract)

# The two binaries that link the host kit find it from where they lie; the others link nothing
# but the system's libraries and get no search path.
vexa_install_rpath(vexahost ${CMAKE_INSTALL_BINDIR})
vexa_install_rpath(plugEngineQOREL ${VEXA_INSTALL_MODULE_DIR})
set_target_properties(qorelkit vexareg vexa_msgbuffer vexa_log vexa_install PROPERTIES INSTALL_RPATH "")

# Where the installed vexahost finds the plug-in and the README, relative to its own folder, for
# its defaults: VEXAHOST_INSTALLED_PLUGIN, VEXAHOST_INSTALLED_README. Defined for every program
# built from vexahost's plugin_host.cpp (the feedback benchmark uses it too).
function(vexa_path_from_bindir out path)
  file(RELATIVE_PATH relative /${CMAKE_INSTALL_BINDIR} /${path})
  set(${out} ${relative} PARENT_SCOPE)
endfunction()
vexa_path_from_bindir(installed_module_dir ${VEXA_INSTALL_MODULE_DIR})
vexa_path_from_bindir(installed_readme ${CMAKE_INSTALL_DOCDIR}/README.md)
if(installed_module_dir STREQUAL "")
  set(installed_module_dir .)
endif()
foreach(program vexahost feedback_bench)
  if(TARGET ${program})
    target_compile_definitions(${program} PRIVATE
      "VEXAHOST_INSTALLED_PLUGIN=\"${installed_module_dir}/$<TARGET_FILE_NAME:plugEngineQOREL>\""
      "VEXAHOST_INSTALLED_README=\"${installed_readme}\"")
  endif()
endforeach()

set(VEXA_PACKAGE_FILES_DIR ${PROJECT_SOURCE_DIR}/packaging)
install(FILES README.md ${VEXA_PACKAGE_FILES_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime FILES_MATCHING PATTERN "*.md")
# The changelog, compressed as Debian keeps it (gzip -9, no name or time stamp in the header).
if(NOT WIN32)
  find_program(VEXA_GZIP_PROGRAM gzip REQUIRED)
  set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${VEXA_PACKAGE_FILES_DIR}/changelog ${changelog}
                     COMMAND ${VEXA_GZIP_PROGRAM} -9nf ${changelog}
                     DEPENDS ${VEXA_PACKAGE_FILES_DIR}/changelog VERBATIM)
  add_custom_target(vexa_package_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

set(CPACK_PACKAGE_NAME ${VEXA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Kestrova")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VEXA host plug-in for QOREL feedback, with a command-line host")
# Read here: cpack would escape the file's quotes as XML entities.
file(READ ${VEXA_PACKAGE_FILES_DIR}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEXA_PACKAGE_FILES_DIR}/description)
set(CPACK_PACKAGE_CONTACT "VEXA plug-in developers <plugins@vexa.invalid>")
# A Debian package installs under /usr: its programs are on PATH, nothing lands in /opt.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
# Manual pages compressed, .comment sections removed, as Debian's tools leave them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VexaPackageStaging.cmake)
set(CPACK_VEXA_STRIP ${CMAKE_STRIP})
# One package holds every component (runtime, and the contract headers with their CMake package).
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(CPack)
