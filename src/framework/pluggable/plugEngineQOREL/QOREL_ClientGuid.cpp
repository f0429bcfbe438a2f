// The engine object's client GUID members, handed to its ClientIdentity part (ClientIdentity.h,
// which describes the GUID's states); a GUID made here is also recorded in the repository.
#include "QOREL_Implementation.h"
#include "QOREL_Trace.h"
#include "util/ResultCodes.h"

#include <new>

namespace {
constexpr const char16_t* kSource = qorel::kSourceImplementation;
}  // namespace

int32_t CEngineQOREL::CreateGUID() {
  QOREL_TRACE_ENTRY(u"CEngineQOREL::CreateGUID");
  int32_t result = vexa::kResultNotReady;
  if (m_bDllReady.load(std::memory_order_acquire) != 0) {
    std::string made;
    switch (m_identity.Obtain(m_engine->KV_FB_genGuid, made)) {
      case qorel::ClientIdentity::Outcome::kReused:
        result = vexa::kResultDone;
        break;
      case qorel::ClientIdentity::Outcome::kMade:
        try {
          result = StoreClientGuidConfig(made);
        } catch (const std::bad_alloc&) {
          // Out of memory on the way: the result stays the failure.
        }
        break;
      case qorel::ClientIdentity::Outcome::kFailed:
        break;
    }
  }
  QOREL_TRACE_EXIT(u"CEngineQOREL::CreateGUID");
  return result;
}

int32_t CEngineQOREL::WriteGuidToRegistry(const std::string& guid) {
  return qorel::ClientIdentity::WriteToRegistry(guid);
}

std::string CEngineQOREL::ClientGuid() const { return m_identity.Guid(); }

void CEngineQOREL::SetClientGuid(std::string guid) { m_identity.SetGuid(std::move(guid)); }
