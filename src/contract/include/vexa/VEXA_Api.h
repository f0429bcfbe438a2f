/* Linkage attributes of the contract headers.
 *
 * Each library of the contract has one macro. The build of that library defines it as its export
 * attribute; everyone else gets the default below, which is correct on every platform (plain
 * declarations: on Windows the import library resolves them, on Linux the dynamic linker does).
 * The project's CMake defines the import form (__declspec(dllimport)) for its own consumers.
 */
#ifndef VEXA_API_H
#define VEXA_API_H

#ifndef VEXA_MSG_API /* message-buffer library */
#define VEXA_MSG_API
#endif
#ifndef VEXA_LOG_API /* logging library */
#define VEXA_LOG_API
#endif
#ifndef VEXA_INSTALL_API /* installation library */
#define VEXA_INSTALL_API
#endif
#ifndef VEXA_PLUGIN_API /* the plug-in's ten exports and IQORELInterface */
#define VEXA_PLUGIN_API
#endif
#ifndef QORELKIT_API /* the engine library qorelkit.dll */
#define QORELKIT_API
#endif

/* VEXA_MSVC_TABLES_BY_HAND: defined when a compiler of the Itanium C++ ABI (mingw g++) builds for
 * Windows, where the host and its libraries follow MSVC's C++ ABI. The classes whose virtual
 * tables cross the boundary then declare MSVC's single destructor entry by hand (see
 * ICommonPluginInterface in vexa/VEXA_PluginContract.h); MSVC and clang in MSVC mode, and every
 * compiler on POSIX, keep the plain virtual destructor. */
#if defined(_WIN32) && !defined(_MSC_VER)
#define VEXA_MSVC_TABLES_BY_HAND 1
#endif

#endif /* VEXA_API_H */
