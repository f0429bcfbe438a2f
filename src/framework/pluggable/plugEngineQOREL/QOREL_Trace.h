// The entry and exit traces of the plug-in's operations: "==> " / "<== " + the qualified name +
// "," at severity 2, with the source file name `kSource` of the including file.
#pragma once

#include "QOREL_Constants.h"

#define QOREL_TRACE_ENTRY(name) QOREL_LOG(::util::kLogSeverityTrace, kSource) << u"==> " << (name) << u","
#define QOREL_TRACE_EXIT(name) QOREL_LOG(::util::kLogSeverityTrace, kSource) << u"<== " << (name) << u","
