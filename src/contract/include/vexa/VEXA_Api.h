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

#endif /* VEXA_API_H */
