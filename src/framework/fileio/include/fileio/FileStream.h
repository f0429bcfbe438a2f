// StreamFile: hands a file's bytes, read through a CRCMIoObject from its start, to a callback
// in pieces of at most 4096 bytes, each piece before the next is read.
//
// The size comes from CRCMIoObject::size(); a size of 0 or less (an empty file, a failure, or a
// file of 2 GiB or more) streams nothing. Each read asks for min(remaining, 4096) bytes; a read
// that answers less than 1 byte, kIoFailure or more than it was asked for ends the stream as a
// failure. A piece is the last one (`last`) when 4096 bytes or fewer remained before it was
// read; after a short read the next piece may be marked last again. The callback returns false
// to stop the stream.
//
// Nothing is allocated: the pieces are read into one buffer on the stack, valid only during the
// callback. Threads: as the reader's, one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

class CRCMIoObject;

namespace fileio {

inline constexpr uint32_t kStreamPieceBytes = 4096;

enum class StreamResult {
  kComplete,    // every byte of the size was handed out (or there was nothing to hand out)
  kReadFailed,  // a read failed; the pieces before it were handed out
  kStopped,     // the callback returned false
};

// A callable (const uint8_t* piece, uint32_t bytes, bool last) -> bool, referred to, not copied:
// it must outlive the StreamFile call it is passed to.
class PieceSink {
 public:
  template <typename Callable,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, PieceSink>>>
  PieceSink(Callable&& callable)  // NOLINT(google-explicit-constructor): a lambda passes as it is
      : m_context(const_cast<void*>(static_cast<const void*>(&callable))),
        m_call([](void* context, const uint8_t* piece, uint32_t bytes, bool last) {
          return (*static_cast<std::remove_reference_t<Callable>*>(context))(piece, bytes, last);
        }) {}

  bool operator()(const uint8_t* piece, uint32_t bytes, bool last) const {
    return m_call(m_context, piece, bytes, last);
  }

 private:
  void* m_context;
  bool (*m_call)(void*, const uint8_t*, uint32_t, bool);
};

[[nodiscard]] StreamResult StreamFile(CRCMIoObject& file, PieceSink sink);

}  // namespace fileio
