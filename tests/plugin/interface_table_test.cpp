// The interface object's table as the host calls it: the four members in the host's slots, and
// on Windows slot 0 as MSVC's deleting destructor (destroys, frees when bit 0 of the flags is
// set, answers the object). Over the scripted engine object, which records its destruction.
// The MSVC-ABI leg (tests/msvc_abi) calls the same slots from code compiled for MSVC's ABI.
#include "QOREL_Interface.h"
#include "scripted_engine.h"
#include "vexa/VEXA_Api.h"
#include "virtual_slots.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

namespace {

// The host's slot of GetModuleID: after MSVC's one destructor entry on Windows, after the
// Itanium C++ ABI's two elsewhere.
#ifdef VEXA_MSVC_TABLES_BY_HAND
constexpr size_t kFirstMemberSlot = 1;
#else
constexpr size_t kFirstMemberSlot = 2;
#endif

using vexa_test::SlotOf;

TEST(InterfaceTableTest, TheFourMembersSitInTheHostsSlots) {
  struct Row {
    const char* member;
    size_t slot;
    size_t expected;
  };
  const Row rows[] = {
      {"GetModuleID", SlotOf(&ICommonPluginInterface::GetModuleID), kFirstMemberSlot},
      {"GetInterfaceID", SlotOf(&ICommonPluginInterface::GetInterfaceID), kFirstMemberSlot + 1},
      {"GetModuleVersion", SlotOf(&ICommonPluginInterface::GetModuleVersion), kFirstMemberSlot + 2},
      {"CallFunc", SlotOf(&ICommonPluginInterface::CallFunc), kFirstMemberSlot + 3},
  };
  for (const Row& row : rows) EXPECT_EQ(row.slot, row.expected) << row.member;
}

TEST(InterfaceTableTest, SlotOneAnswersTheModuleThroughTheTable) {
  scripted_engine::Set({});
  IQORELInterface object(nullptr);
  using Slot = uint32_t (*)(void* self);
  void** table = *reinterpret_cast<void***>(&object);
  EXPECT_EQ(reinterpret_cast<Slot>(table[kFirstMemberSlot])(&object), 10007u);
  EXPECT_EQ(reinterpret_cast<Slot>(table[kFirstMemberSlot + 1])(&object), 100071u);
}

#ifdef VEXA_MSVC_TABLES_BY_HAND
using DeletingDestructor = void* (*)(void* self, unsigned int flags);

DeletingDestructor SlotZero(void* object) {
  return reinterpret_cast<DeletingDestructor>((*static_cast<void***>(object))[0]);
}

TEST(InterfaceTableTest, SlotZeroDestroysAndAnswersTheObject) {
  struct Case {
    const char* name;
    unsigned int flags;
  };
  const Case cases[] = {{"flags 0: destroy only", 0}, {"flags 1: destroy and free", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_engine::Set({});
    alignas(IQORELInterface) unsigned char local[sizeof(IQORELInterface)];
    void* object = c.flags == 0 ? static_cast<void*>(::new (local) IQORELInterface(nullptr))
                                : static_cast<void*>(new IQORELInterface(nullptr));
    EXPECT_EQ(SlotZero(object)(object, c.flags), object);
    const std::vector<std::string> calls = scripted_engine::Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "destroy");
  }
}
#endif

}  // namespace
