# The plug-in inside a host (plugin_harness.h), for the targets that drive its commands: the
# interface object and the engine object linked in, over the plug-in test kit's host (the host
# kit's runtime, the engine stand-in bin/qorelkit.dll copied into the module folder when the
# target starts).
set(VEXA_FUZZ_PLUGIN_HARNESS ${CMAKE_CURRENT_LIST_DIR}/plugin_harness.cpp)
set(VEXA_FUZZ_PLUGIN_LIBRARIES plugEngineQOREL_engine plugEngineQOREL_shell vexa_configclient vexa_fileio vexa_util
    vexa_hostbridge vexa_hostruntime vexa_platform vexa_msgbuffer vexa_log vexa_install vexa_boost_thread
    qorelkit_headers vexa_plugin_kit)
