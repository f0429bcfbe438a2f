/*
 * Builds damaged copies of a service's reply object and lists which kinds of damage suit which
 * function. GarbleObject creates an empty object itself and leaves the other kinds to a Rebuilder,
 * which the visitor calls for the items of the source. Take decides whether an item is kept and in
 * which open object it belongs, Put changes its value as the kind demands, and Copy carries it
 * over as it is. The source is only read, and the new object belongs to the caller.
 */
#include "hostkit/HostServiceFaults.h"
#include "hostkit/VEXA_MsgBufferHost.h"
#include "vexa/VEXA_HostRecords.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

namespace {

// The configuration wire form's value type tag (a signed item of each command).
constexpr uint32_t kValueTypeItem = 0x70007;
constexpr uint32_t kLastValueType = 11;

// Rebuilds an object item by item, as the visitor hands them out: a stack of the objects being
// filled, one per depth; an object is put into its parent once its items are done.
class Rebuilder {
 public:
  // If the top object cannot be made, the stack stays empty: Take then ignores what it is given
  // and Finish returns the zero handle.
  Rebuilder(HostFaultKind kind, VEXA_DataHandle source, uint32_t nameId) : kind_(kind), source_(source) {
    VEXA_DataHandle top{};
    if (VEXA_Msg_CreateDataHandle(nameId, &top) == VEXA_MSG_OK) stack_.push_back(top);
  }
  // Destroys what a failed visit left half built. Finish empties the stack first, so a finished
  // object is not destroyed here.
  ~Rebuilder() {
    for (VEXA_DataHandle& h : stack_) VEXA_Msg_DestroyDataHandle(&h);
  }
  // A copy would hold the same handles and destroy them a second time.
  Rebuilder(const Rebuilder&) = delete;
  Rebuilder& operator=(const Rebuilder&) = delete;

  static void Visit(void* context, const VEXA_MsgHost_Item* item) {
    static_cast<Rebuilder*>(context)->Take(*item);
  }

  // The rebuilt object (the caller owns it); all zero when it could not be made.
  VEXA_DataHandle Finish() {
    CloseTo(1);
    if (stack_.empty()) return {0, 0};
    VEXA_DataHandle top = stack_.front();
    stack_.clear();
    return top;
  }

 private:
  // Puts the objects deeper than `size` levels into their parents.
  void CloseTo(size_t size) {
    // The child is popped first so that back() is its parent. That needs size to be at least 1, as
    // both callers ensure. With three objects open and size 1, the third goes into the second,
    // then the second into the top.
    while (stack_.size() > size) {
      VEXA_DataHandle child = stack_.back();
      stack_.pop_back();
      VEXA_Msg_PutData(stack_.back(), child);
      VEXA_Msg_DestroyDataHandle(&child);
    }
  }

  void Take(const VEXA_MsgHost_Item& item) {
    if (stack_.empty()) return;
    if (kind_ == HostFaultKind::kManyItems) {
      Repeat(item);
      return;
    }
    // Items deeper than a left-out object are its contents. After an object left out at depth 1,
    // items at depths 2 and 3 are passed over, and the next item at depth 1 or 0 ends the
    // skipping.
    if (skipDeeperThan_ != UINT32_MAX) {
      if (item.depth > skipDeeperThan_) return;
      skipDeeperThan_ = UINT32_MAX;
    }
    // An item at depth n belongs in the object at stack position n, so n + 1 objects stay open.
    // With three open, an item at depth 1 first closes the deepest one.
    CloseTo(static_cast<size_t>(item.depth) + 1);
    if (stack_.size() != static_cast<size_t>(item.depth) + 1) return;  // a parent that was left out
    // The count moves only for kMissingItems and leaves out the contents of skipped objects: the
    // 1st, 3rd and 5th items that get here are dropped, the 2nd and 4th kept.
    const bool leaveOut = kind_ == HostFaultKind::kMissingItems && (seen_++ % 2 == 0);
    // kTruncated: the objects at depth 1 and deeper keep no item.
    const bool truncated = kind_ == HostFaultKind::kTruncated && item.depth >= 2;
    if (leaveOut || truncated) {
      if (item.kind == VEXA_MSGHOST_ITEM_OBJECT) skipDeeperThan_ = item.depth;
      return;
    }
    if (item.kind == VEXA_MSGHOST_ITEM_OBJECT) {
      VEXA_DataHandle child{};
      if (VEXA_Msg_CreateDataHandle(item.uint32Value, &child) != VEXA_MSG_OK) {
        skipDeeperThan_ = item.depth;
        return;
      }
      // It stays open for the items that follow; CloseTo puts it into its parent when a shallower
      // or equal item comes, or at Finish.
      stack_.push_back(child);
      return;
    }
    Put(stack_.back(), item);
  }

  // kManyItems: the top level's items, each kManyItemsRepeat times; a nested object is taken
  // whole from the source and put that many times.
  void Repeat(const VEXA_MsgHost_Item& item) {
    // Deeper items are ignored because their object is fetched with all its contents below.
    if (stack_.empty() || item.depth != 0) return;
    for (uint32_t i = 0; i < kManyItemsRepeat; ++i) {
      if (item.kind != VEXA_MSGHOST_ITEM_OBJECT) {
        Copy(stack_.back(), item);
        continue;
      }
      VEXA_DataHandle child{};
      // Name and index together pick this very occurrence from the source, which must therefore
      // live until the visit ends.
      if (VEXA_Msg_GetDataAt(source_, item.nameId, item.index, &child) != VEXA_MSG_OK) return;
      VEXA_Msg_PutData(stack_.back(), child);
      VEXA_Msg_DestroyDataHandle(&child);
    }
  }

  // A case that replaces the value returns; one that breaks out of the switch falls to the plain
  // copy at the end. The name ID is kept, so a reader still finds the item.
  void Put(VEXA_DataHandle target, const VEXA_MsgHost_Item& item) const {
    static const char kText[] = "garbage";
    static const char16_t kWide[] = u"garbage";
    switch (kind_) {
      case HostFaultKind::kWrongKinds:
        switch (item.kind) {
          case VEXA_MSGHOST_ITEM_INT32:
            // The size leaves out the NUL: 8 bytes less 1 gives 7, the same length as the wide
            // text below.
            VEXA_Msg_PutString(target, item.nameId, kText, sizeof kText - 1);
            return;
          case VEXA_MSGHOST_ITEM_UINT32:
            VEXA_Msg_PutWString(target, item.nameId, kWide, 7);
            return;
          case VEXA_MSGHOST_ITEM_STRING:
            VEXA_Msg_PutInt32(target, item.nameId, 7);
            return;
          case VEXA_MSGHOST_ITEM_WSTRING:
            VEXA_Msg_PutUInt32(target, item.nameId, 7);
            return;
          default:
            VEXA_Msg_PutInt32(target, item.nameId, 7);
            return;
        }
      case HostFaultKind::kWrongValueTypes:
        if (item.kind == VEXA_MSGHOST_ITEM_INT32 && item.nameId == kValueTypeItem) {
          // The new tag stays within 1 to 11 and differs from the old one: 3 becomes 4, 11 becomes
          // 1, and 0 or a negative tag becomes 1.
          const int32_t next = item.int32Value >= 1 && item.int32Value < static_cast<int32_t>(kLastValueType)
                                   ? item.int32Value + 1
                                   : 1;
          VEXA_Msg_PutInt32(target, item.nameId, next);
          return;
        }
        break;
      case HostFaultKind::kAbsurdNumbers:
        if (item.kind == VEXA_MSGHOST_ITEM_INT32) {
          VEXA_Msg_PutInt32(target, item.nameId, INT32_MIN);
          return;
        }
        if (item.kind == VEXA_MSGHOST_ITEM_UINT32) {
          VEXA_Msg_PutUInt32(target, item.nameId, 0xFFFFFFFFu);
          return;
        }
        break;
      case HostFaultKind::kOversizedTexts:
        if (item.kind == VEXA_MSGHOST_ITEM_STRING || item.kind == VEXA_MSGHOST_ITEM_BINARY) {
          // An empty item is seeded with one character, as adding an empty seed would never end
          // the loop. The text is repeated past the limit and then cut: "abc" at a limit of 8
          // would give "abcabcab".
          const std::string seed =
              item.size == 0 ? std::string("x") : std::string(static_cast<const char*>(item.data), item.size);
          std::string big;
          big.reserve(kOversizedItemUnits);
          while (big.size() < kOversizedItemUnits) big += seed;
          big.resize(kOversizedItemUnits);
          if (item.kind == VEXA_MSGHOST_ITEM_STRING) {
            // A text keeps no NUL inside: the repeated text of an 8-bit item has none.
            VEXA_Msg_PutString(target, item.nameId, big.data(), kOversizedItemUnits);
          } else {
            VEXA_Msg_PutBinary(target, item.nameId, big.data(), kOversizedItemUnits);
          }
          return;
        }
        if (item.kind == VEXA_MSGHOST_ITEM_WSTRING) {
          // Here item.size and the limit count UTF-16 units, so the result takes twice the bytes
          // of the 8-bit case.
          const std::u16string seed =
              item.size == 0 ? std::u16string(u"x")
                             : std::u16string(static_cast<const char16_t*>(item.data), item.size);
          std::u16string big;
          big.reserve(kOversizedItemUnits);
          while (big.size() < kOversizedItemUnits) big += seed;
          big.resize(kOversizedItemUnits);
          VEXA_Msg_PutWString(target, item.nameId, big.data(), kOversizedItemUnits);
          return;
        }
        break;
      default:
        break;
    }
    Copy(target, item);
  }

  static void Copy(VEXA_DataHandle target, const VEXA_MsgHost_Item& item) {
    switch (item.kind) {
      case VEXA_MSGHOST_ITEM_INT32:
        VEXA_Msg_PutInt32(target, item.nameId, item.int32Value);
        break;
      case VEXA_MSGHOST_ITEM_UINT32:
        VEXA_Msg_PutUInt32(target, item.nameId, item.uint32Value);
        break;
      case VEXA_MSGHOST_ITEM_STRING:
        VEXA_Msg_PutString(target, item.nameId, static_cast<const char*>(item.data), item.size);
        break;
      case VEXA_MSGHOST_ITEM_WSTRING:
        VEXA_Msg_PutWString(target, item.nameId, static_cast<const char16_t*>(item.data), item.size);
        break;
      case VEXA_MSGHOST_ITEM_BINARY:
        VEXA_Msg_PutBinary(target, item.nameId, item.data, item.size);
        break;
      // Objects do not get here: Take and Repeat deal with them first.
      default:
        break;
    }
  }

  const HostFaultKind kind_;
  std::vector<VEXA_DataHandle> stack_;
  // UINT32_MAX means that nothing is being skipped.
  uint32_t skipDeeperThan_ = UINT32_MAX;
  uint64_t seen_ = 0;
  // Borrowed from GarbleObject's caller and not destroyed here.
  const VEXA_DataHandle source_;
};

}  // namespace

// Without a default case, a compiler that checks enum switches can report a kind that has no name
// yet. A value outside the enum gives "?".
const char* HostFaultKindName(HostFaultKind kind) {
  switch (kind) {
    case HostFaultKind::kUnavailable:
      return "Unavailable";
    case HostFaultKind::kRefused:
      return "Refused";
    case HostFaultKind::kFailedAfterWork:
      return "FailedAfterWork";
    case HostFaultKind::kEmptyReply:
      return "EmptyReply";
    case HostFaultKind::kNoObject:
      return "NoObject";
    case HostFaultKind::kWrongKinds:
      return "WrongKinds";
    case HostFaultKind::kWrongValueTypes:
      return "WrongValueTypes";
    case HostFaultKind::kMissingItems:
      return "MissingItems";
    case HostFaultKind::kOversizedTexts:
      return "OversizedTexts";
    case HostFaultKind::kTruncated:
      return "Truncated";
    case HostFaultKind::kAbsurdNumbers:
      return "AbsurdNumbers";
    case HostFaultKind::kManyItems:
      return "ManyItems";
  }
  return "?";
}

std::vector<HostFaultKind> HostFaultKindsFor(uint32_t funcId) {
  // These three need no knowledge of the output: the runtime applies them at GetInterface or
  // through the call's result. The kinds added below must each have a branch in SpoilOutput, or
  // the fault would change nothing.
  std::vector<HostFaultKind> kinds = {HostFaultKind::kUnavailable, HostFaultKind::kRefused,
                                      HostFaultKind::kFailedAfterWork};
  switch (funcId) {
    case VEXA_FUNC_CONFIG_QUERY_BATCH:
    case VEXA_FUNC_CONFIG_MODIFY_BATCH:
      kinds.insert(
          kinds.end(),
          {HostFaultKind::kEmptyReply, HostFaultKind::kNoObject, HostFaultKind::kWrongKinds,
           HostFaultKind::kWrongValueTypes, HostFaultKind::kMissingItems, HostFaultKind::kOversizedTexts,
           HostFaultKind::kTruncated, HostFaultKind::kAbsurdNumbers, HostFaultKind::kManyItems});
      break;
    case VEXA_FUNC_FILE_ACCESS_GET_FUNCTIONS:
      kinds.insert(kinds.end(), {HostFaultKind::kMissingItems, HostFaultKind::kAbsurdNumbers});
      break;
    case CMD_SI_QUERY_FILE_STAT:
    case VEXA_FUNC_FILE_ACCESS_QUERY_LOCK_OPEN:
      kinds.push_back(HostFaultKind::kAbsurdNumbers);
      break;
    default:
      break;
  }
  return kinds;
}

VEXA_DataHandle GarbleObject(VEXA_DataHandle source, HostFaultKind kind) {
  uint32_t nameId = 0;
  // The copy carries the source's name ID. A source whose name cannot be read gives the zero
  // handle, which tells SpoilOutput to leave the reply alone.
  if (VEXA_Msg_GetNameID(source, &nameId) != VEXA_MSG_OK) return {0, 0};
  if (kind == HostFaultKind::kEmptyReply) {
    VEXA_DataHandle empty{};
    if (VEXA_Msg_CreateDataHandle(nameId, &empty) != VEXA_MSG_OK) return {0, 0};
    return empty;
  }
  Rebuilder rebuilder(kind, source, nameId);
  // On failure the rebuilder's destructor frees the partial object.
  if (VEXA_MsgHost_VisitObject(source, &Rebuilder::Visit, &rebuilder, nullptr) != VEXA_MSG_OK) return {0, 0};
  return rebuilder.Finish();
}

}  // namespace hostkit
