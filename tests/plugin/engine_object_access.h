// What the engine object tests use of CEngineQOREL's parts, through their own interfaces: the
// engine library's entry points (to put a scripted one in place of an engine's) and whether it
// is held, and the context table's records.
#pragma once

#include "QOREL_Implementation.h"

#include <string>

struct CEngineQORELTestAccess {
  static QORELEngineEntryPoints& EntryPoints(CEngineQOREL& engine) { return engine.Library().EntryPoints(); }

  // The context table through its own interface: a whole record put in place, a record's handle
  // count, the number of records, and a copy of a record (a default one when there is none).
  static void PutContextRecord(CEngineQOREL& engine, const std::u16string& productId,
                               const stCtxManage& record) {
    engine.Contexts().Put(productId, record);
  }
  static void SetHandleCount(CEngineQOREL& engine, const std::u16string& productId, int32_t count) {
    engine.Contexts().SetHandleCount(productId, count);
  }
  static size_t ContextRecordCount(CEngineQOREL& engine) { return engine.Contexts().Size(); }
  static stCtxManage ContextRecord(CEngineQOREL& engine, const std::u16string& productId) {
    stCtxManage record;
    engine.Contexts().Copy(productId, record);
    return record;
  }

  static bool HoldsLibrary(CEngineQOREL& engine) { return engine.Library().Held(); }
};
