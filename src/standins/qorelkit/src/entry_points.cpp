// The 23 exported entry points: each records itself, applies the fault rules and runs the
// engine's operation; no exception leaves them.
#include "engine.h"
#include "guid.h"
#include "instrumentation.h"
#include "qorel/QOREL_EngineInterface.h"
#include "size_protocol.h"

using qorelkit::ArgList;
using qorelkit::Engine;
using qorelkit::GuardedCall;

extern "C" {

QORELKIT_API int32_t KV_FB_initLog(int32_t enable, KV_FB_LOG_SINK sink, KV_FB_LOG_FILTER filter) {
  return GuardedCall(
      "KV_FB_initLog",
      [&](ArgList& a) {
        a.Int("enable", enable)
            .Pointer("sink", reinterpret_cast<const void*>(sink))
            .Pointer("filter", reinterpret_cast<const void*>(filter));
      },
      [&] { return Engine::Get().InitLog(enable, sink, filter); });
}

QORELKIT_API int32_t KV_FB_enableLog(int32_t enable) {
  return GuardedCall(
      "KV_FB_enableLog", [&](ArgList& a) { a.Int("enable", enable); },
      [&] { return Engine::Get().EnableLog(enable); });
}

QORELKIT_API int32_t KV_FB_initEng(int32_t mode, void* reserved) {
  return GuardedCall(
      "KV_FB_initEng", [&](ArgList& a) { a.Int("mode", mode).Pointer("reserved", reserved); },
      [&] { return Engine::Get().Init(mode); });
}

QORELKIT_API int32_t KV_FB_uninitEng(void) {
  return GuardedCall(
      "KV_FB_uninitEng", [](ArgList&) {}, [] { return Engine::Get().Uninit(); });
}

QORELKIT_API int32_t KV_FB_allocCtx(const char16_t* workFolder, void** ctx) {
  return GuardedCall(
      "KV_FB_allocCtx", [&](ArgList& a) { a.WideText("workFolder", workFolder).Pointer("ctx", ctx); },
      [&] { return Engine::Get().AllocContext(workFolder, ctx); });
}

QORELKIT_API int32_t KV_FB_setCtxOpt(void* ctx, int32_t optId, const void* value, uint32_t size) {
  return GuardedCall(
      "KV_FB_setCtxOpt",
      [&](ArgList& a) {
        a.Pointer("ctx", ctx).Int("optId", optId);
        // Option 11 carries a function's address as its value: kept as a pointer, never read.
        if (optId == KV_FB_CTX_OPT_PRE_FEEDBACK_FUNC) {
          a.Pointer("value", value);
        } else {
          a.Bytes("value", value, size);
        }
        a.UInt("size", size);
      },
      [&] { return Engine::Get().SetContextOption(ctx, optId, value, size); });
}

QORELKIT_API int32_t KV_FB_getCtxOpt(void* ctx, int32_t optId, void* buf, uint32_t* size) {
  return GuardedCall(
      "KV_FB_getCtxOpt",
      [&](ArgList& a) {
        a.Pointer("ctx", ctx).Int("optId", optId).Pointer("buf", buf).Pointer("size", size).SizeIn(size);
      },
      [&] { return Engine::Get().GetContextOption(ctx, optId, buf, size); });
}

QORELKIT_API int32_t KV_FB_freeCtx(void** ctx) {
  return GuardedCall(
      "KV_FB_freeCtx", [&](ArgList& a) { a.Pointer("ctx", ctx).HandleIn("*ctx", ctx); },
      [&] { return Engine::Get().FreeContext(ctx); });
}

QORELKIT_API int32_t KV_FB_startService(void* ctx) {
  return GuardedCall(
      "KV_FB_startService", [&](ArgList& a) { a.Pointer("ctx", ctx); },
      [&] { return Engine::Get().StartService(ctx); });
}

#ifndef QORELKIT_WITHOUT_STOP_SERVICE
QORELKIT_API int32_t KV_FB_stopService(void* ctx) {
  return GuardedCall(
      "KV_FB_stopService", [&](ArgList& a) { a.Pointer("ctx", ctx); },
      [&] { return Engine::Get().StopService(ctx); });
}
#endif

QORELKIT_API int32_t KV_FB_createHandle(void* ctx, void** handle) {
  return GuardedCall(
      "KV_FB_createHandle", [&](ArgList& a) { a.Pointer("ctx", ctx).Pointer("handle", handle); },
      [&] { return Engine::Get().CreateHandle(ctx, handle); });
}

QORELKIT_API int32_t KV_FB_setHandleProp(void* handle, int32_t propId, const char* text,
                                         uint32_t sizeWithNul) {
  return GuardedCall(
      "KV_FB_setHandleProp",
      [&](ArgList& a) {
        a.Pointer("handle", handle)
            .Int("propId", propId)
            .Text("text", text, sizeWithNul)
            .UInt("sizeWithNul", sizeWithNul);
      },
      [&] { return Engine::Get().SetHandleProperty(handle, propId, text, sizeWithNul); });
}

QORELKIT_API int32_t KV_FB_getHandleProp(void* handle, int32_t propId, char* buf, uint32_t* size) {
  return GuardedCall(
      "KV_FB_getHandleProp",
      [&](ArgList& a) {
        a.Pointer("handle", handle)
            .Int("propId", propId)
            .Pointer("buf", buf)
            .Pointer("size", size)
            .SizeIn(size);
      },
      [&] { return Engine::Get().GetHandleProperty(handle, propId, buf, size); });
}

QORELKIT_API int32_t KV_FB_destroyHandle(void** handle) {
  return GuardedCall(
      "KV_FB_destroyHandle", [&](ArgList& a) { a.Pointer("handle", handle).HandleIn("*handle", handle); },
      [&] { return Engine::Get().DestroyHandle(handle); });
}

QORELKIT_API int32_t KV_FB_addFbData(void* handle, int32_t kind, const void* buf, uint32_t size) {
  return GuardedCall(
      "KV_FB_addFbData",
      [&](ArgList& a) {
        a.Pointer("handle", handle).Int("kind", kind).Bytes("buf", buf, size).UInt("size", size);
      },
      [&] { return Engine::Get().AddData(handle, kind, buf, size); });
}

QORELKIT_API int32_t KV_FB_addFbMemoryDump(void* handle, int32_t kind1, const void* p1, uint32_t s1,
                                           int32_t kind2, const void* p2, uint32_t s2) {
  return GuardedCall(
      "KV_FB_addFbMemoryDump",
      [&](ArgList& a) {
        a.Pointer("handle", handle)
            .Int("kind1", kind1)
            .Bytes("p1", p1, s1)
            .UInt("s1", s1)
            .Int("kind2", kind2)
            .Bytes("p2", p2, s2)
            .UInt("s2", s2);
      },
      [&] { return Engine::Get().AddMemoryDump(handle, kind1, p1, s1, kind2, p2, s2); });
}

QORELKIT_API int32_t KV_FB_sendFbData(void* handle, int32_t flags) {
  return GuardedCall(
      "KV_FB_sendFbData", [&](ArgList& a) { a.Pointer("handle", handle).Int("flags", flags); },
      [&] { return Engine::Get().Send(handle, flags); });
}

QORELKIT_API int32_t KV_FB_genGuid(char* buf, uint32_t* size) {
  return GuardedCall(
      "KV_FB_genGuid", [&](ArgList& a) { a.Pointer("buf", buf).Pointer("size", size).SizeIn(size); },
      [&] {
        if (size == nullptr) return KV_FB_E_INVALID_PARAM;
        // A size question or a short buffer is answered without making a GUID.
        if (buf == nullptr || *size < KV_FB_GUID_SIZE) {
          const int32_t result = buf == nullptr ? KV_FB_OK : KV_FB_E_BUFFER_TOO_SMALL;
          *size = KV_FB_GUID_SIZE;
          return result;
        }
        return qorelkit::AnswerText(qorelkit::NewGuidText(), buf, size);
      });
}

QORELKIT_API int32_t KV_FB_getEngineVersion(char* buf, uint32_t* size) {
  return GuardedCall(
      "KV_FB_getEngineVersion", [&](ArgList& a) { a.Pointer("buf", buf).Pointer("size", size).SizeIn(size); },
      [&] { return qorelkit::AnswerText(QORELKIT_VERSION_TEXT, buf, size); });
}

QORELKIT_API int32_t KV_FB_getFbSizeLimit(void* ctx, void* replyArea) {
  return GuardedCall(
      "KV_FB_getFbSizeLimit", [&](ArgList& a) { a.Pointer("ctx", ctx).Pointer("replyArea", replyArea); },
      [&] { return Engine::Get().GetSizeLimit(ctx, replyArea); });
}

QORELKIT_API int32_t KV_FB_setHandleFileProp(void* handle, int32_t filePropId, const char* text,
                                             uint32_t sizeWithNul) {
  return GuardedCall(
      "KV_FB_setHandleFileProp",
      [&](ArgList& a) {
        a.Pointer("handle", handle)
            .Int("filePropId", filePropId)
            .Text("text", text, sizeWithNul)
            .UInt("sizeWithNul", sizeWithNul);
      },
      [&] { return Engine::Get().SetFileProperty(handle, filePropId, text, sizeWithNul); });
}

QORELKIT_API int32_t KV_FB_getHandleFileProp(void* handle, int32_t filePropId, char* buf, uint32_t* size) {
  return GuardedCall(
      "KV_FB_getHandleFileProp",
      [&](ArgList& a) {
        a.Pointer("handle", handle)
            .Int("filePropId", filePropId)
            .Pointer("buf", buf)
            .Pointer("size", size)
            .SizeIn(size);
      },
      [&] { return Engine::Get().GetFileProperty(handle, filePropId, buf, size); });
}

QORELKIT_API int32_t KV_FB_addFileWithProp(void* handle, int32_t kind, const void* buf, uint32_t size) {
  return GuardedCall(
      "KV_FB_addFileWithProp",
      [&](ArgList& a) {
        a.Pointer("handle", handle).Int("kind", kind).Bytes("buf", buf, size).UInt("size", size);
      },
      [&] { return Engine::Get().AddFileless(handle, kind, buf, size); });
}

}  // extern "C"
