/* Linkage attributes of the contract headers, and what lets the C-linkage headers compile as C11
 * as well as C++.
 *
 * Each library of the contract has one macro. The build of that library defines it as its export
 * attribute; everyone else gets the default below, which is correct on every platform (plain
 * declarations: on Windows the import library resolves them, on Linux the dynamic linker does).
 * The project's CMake defines the import form (__declspec(dllimport)) for its own consumers.
 */
#ifndef VEXA_API_H
#define VEXA_API_H

/* Wide text is UTF-16 in both languages: char16_t in C++, uint16_t units in C (the same size
 * and representation, so each declaration of the contract means one ABI in both). */
#include <stdint.h>
#ifdef __cplusplus
typedef char16_t VEXA_Char16;
#else
typedef uint16_t VEXA_Char16;
#include <assert.h> /* static_assert, the C11 spelling of _Static_assert */
#endif

/* VEXA_CONSTANT(type, name, value): a typed constant in C++, an integer constant expression in
 * C (an enumerator, checked to fit an int). VEXA_RECORD_CONSTANT(type, name, {...}): a constant
 * record, a static const object in C. */
#ifdef __cplusplus
#define VEXA_CONSTANT(type, name, value) inline constexpr type name = value
#define VEXA_RECORD_CONSTANT(type, name, ...) inline constexpr type name = __VA_ARGS__
#else
#define VEXA_CONSTANT(type, name, value) \
  enum { name = value };                 \
  static_assert((value) >= 0 && (value) <= 0x7FFFFFFF, #name " fits an enumerator")
#define VEXA_RECORD_CONSTANT(type, name, ...) static const type name = __VA_ARGS__
#endif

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
