// What the engine object tests reach inside CEngineQOREL (its friend CEngineQORELTestAccess):
// the resolved entry points, to put a scripted one in place of an engine's, and the context
// table, to set up the records a shutdown works through.
#pragma once

#include "QOREL_Implementation.h"

#include <boost/thread/locks.hpp>
#include <string>

struct CEngineQORELTestAccess {
  static QORELEngineEntryPoints& EntryPoints(CEngineQOREL& engine) { return engine.m_engine; }

  static void PutContextRecord(CEngineQOREL& engine, const std::u16string& productId,
                               const stCtxManage& record) {
    boost::unique_lock<boost::shared_mutex> lock(engine.m_ctxMutex);
    engine.m_mapCtxManage[productId] = record;
    engine.m_ctxGeneration.fetch_add(1);
  }

  static void SetHandleCount(CEngineQOREL& engine, const std::u16string& productId, int32_t count) {
    boost::unique_lock<boost::shared_mutex> lock(engine.m_ctxMutex);
    engine.m_mapCtxManage.at(productId).nHandleCount = count;
  }

  static size_t ContextRecordCount(CEngineQOREL& engine) {
    boost::shared_lock<boost::shared_mutex> lock(engine.m_ctxMutex);
    return engine.m_mapCtxManage.size();
  }

  // A copy of the product's record (a default one when there is none).
  static stCtxManage ContextRecord(CEngineQOREL& engine, const std::u16string& productId) {
    boost::shared_lock<boost::shared_mutex> lock(engine.m_ctxMutex);
    const auto record = engine.m_mapCtxManage.find(productId);
    return record != engine.m_mapCtxManage.end() ? record->second : stCtxManage{};
  }

  static bool HoldsLibrary(const CEngineQOREL& engine) { return engine.m_bLibraryHeld; }
};
