/*
 * Finds the version note in an ELF image and decodes its two words, fetching every field through a
 * ByteSource by offset. The file header comes first, because it fixes the word size, byte order
 * and table positions that later reads rely on. The search then tries the section with the known
 * name and, if that settles nothing, the note segments; both routes end in the same walk over note
 * entries. Tables and note ranges are checked against the image size before they are walked, and a
 * contradiction counts as malformed, not as absent.
 */
#include "posix/elf_note.h"

#include <optional>

namespace platform::detail {

namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t kClass32 = 1, kClass64 = 2;
constexpr uint8_t kDataLittle = 1, kDataBig = 2;
constexpr uint8_t kCurrentVersion = 1;
constexpr uint32_t kSectionTypeNote = 7;
constexpr uint32_t kSegmentTypeNote = 4;
constexpr uint32_t kSectionIndexUndefined = 0;
constexpr uint32_t kSectionIndexExtended = 0xFFFF;     // SHN_XINDEX: the real index is in section 0
constexpr uint32_t kProgramHeadersExtended = 0xFFFF;   // PN_XNUM: the real count is in section 0
constexpr char kSectionName[] = ".note.vexa.version";  // compared with its NUL
constexpr char kNoteName[] = "VEXA";                   // likewise: name size 5
constexpr uint32_t kNoteTypeFileVersion = 1;
constexpr uint32_t kNoteHeaderSize = 12;

// Tests a + b <= limit without forming the sum, which could wrap: with a = 2^64 - 16 and b = 32
// the sum would be 16 and pass, while here a <= limit already fails.
bool AddFits(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

// Fields are wide enough for both ELF classes, so the searches need not know which one they are
// reading.
struct Section {
  uint32_t name = 0, type = 0, link = 0, info = 0;
  uint64_t offset = 0, size = 0, align = 0;
};

struct Segment {
  uint32_t type = 0;
  uint64_t offset = 0, fileSize = 0, align = 0;
};

// Holds the image by reference, so the image must outlive the reader. The header fields mean
// nothing until readHeader has succeeded.
class ElfReader {
 public:
  explicit ElfReader(ByteSource& image) : image_(image) {}

  VersionNoteResult find(FileVersion* version) {
    if (!readHeader()) return VersionNoteResult::kMalformed;
    // Found and malformed are both final here. Only nullopt falls through to the segments, which
    // still describe the notes when the section table has been stripped.
    if (auto inSection = searchNamedSection(version)) return *inSection;
    return searchNoteSegments(version);
  }

 private:
  // --- fields in the file's byte order --------------------------------------------------------
  bool readUnsigned(uint64_t offset, size_t width, uint64_t* value) {
    uint8_t bytes[8];
    if (!image_.read(offset, bytes, width)) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      // Byte i of the value, counted from the least significant, sits at the mirrored place in
      // big-endian files: for bytes 12 34 (hex) and width 2 the result is 0x1234, against 0x3412
      // in little-endian order.
      v |= static_cast<uint64_t>(bytes[bigEndian_ ? width - 1 - i : i]) << (8 * i);
    }
    *value = v;
    return true;
  }
  bool u16(uint64_t offset, uint32_t* value) {
    uint64_t v;
    if (!readUnsigned(offset, 2, &v)) return false;
    *value = static_cast<uint32_t>(v);
    return true;
  }
  bool u32(uint64_t offset, uint32_t* value) {
    uint64_t v;
    if (!readUnsigned(offset, 4, &v)) return false;
    *value = static_cast<uint32_t>(v);
    return true;
  }
  // An address-sized field: 4 bytes in 32-bit files, 8 in 64-bit ones.
  bool word(uint64_t offset, uint64_t* value) { return readUnsigned(offset, is64_ ? 8 : 4, value); }

  // --- headers ---------------------------------------------------------------------------------
  bool readHeader() {
    uint8_t ident[16];
    if (!image_.read(0, ident, sizeof ident) || std::memcmp(ident, kElfMagic, sizeof kElfMagic) != 0)
      return false;
    if (ident[4] != kClass32 && ident[4] != kClass64) return false;
    if (ident[5] != kDataLittle && ident[5] != kDataBig) return false;
    if (ident[6] != kCurrentVersion) return false;
    is64_ = ident[4] == kClass64;
    bigEndian_ = ident[5] == kDataBig;
    // e_entry, e_phoff and e_shoff are address-sized, so later fields sit 12 bytes earlier in
    // 32-bit files.
    const uint64_t shift = is64_ ? 0 : 12;
    // For example, e_phentsize is at 54 in 64-bit files and at 42 in 32-bit ones.
    // readExtendedCounts must stay last, since it interprets the fields read before it.
    return word(is64_ ? 32 : 28, &phoff_) && word(is64_ ? 40 : 32, &shoff_) && u16(54 - shift, &phentsize_) &&
           u16(56 - shift, &phnum_) && u16(58 - shift, &shentsize_) && u16(60 - shift, &shnum_) &&
           u16(62 - shift, &shstrndx_) && readExtendedCounts();
  }

  uint64_t sectionHeaderSize() const { return is64_ ? 64 : 40; }
  uint64_t programHeaderSize() const { return is64_ ? 56 : 32; }

  // Files with many sections keep the real counts in section 0.
  bool readExtendedCounts() {
    if (shoff_ == 0) {
      // No section table: no names, and nowhere to keep an extended segment count.
      shnum_ = 0;
      shstrndx_ = kSectionIndexUndefined;
      // With the escape value set and no section 0 to resolve it, the segment count is unknowable,
      // so the header is refused.
      return phnum_ != kProgramHeadersExtended;
    }
    const bool extended =
        shnum_ == 0 || shstrndx_ == kSectionIndexExtended || phnum_ == kProgramHeadersExtended;
    if (!extended) return true;
    // Section 0 has to lie wholly inside the image before its fields can replace the header's.
    if (shentsize_ < sectionHeaderSize() || !AddFits(shoff_, sectionHeaderSize(), image_.size()))
      return false;
    Section first;
    if (!readSection(0, &first)) return false;
    if (shnum_ == 0) sectionCount_ = first.size;
    if (shstrndx_ == kSectionIndexExtended) shstrndx_ = first.link;
    if (phnum_ == kProgramHeadersExtended) phnum_ = first.info;
    return true;
  }

  // A zero in both places means an empty table, which tableFits accepts.
  uint64_t sectionCount() const { return sectionCount_ ? sectionCount_ : shnum_; }

  bool readSection(uint64_t index, Section* s) {
    // The stride is the file's own entry size, which may exceed the fields read here. Callers
    // check the table's bounds first, so this sum cannot wrap.
    const uint64_t at = shoff_ + index * shentsize_;
    if (!u32(at, &s->name) || !u32(at + 4, &s->type)) return false;
    const uint64_t addrSize = is64_ ? 8 : 4;
    // This gives 24 in 64-bit files, with size, link, info and align at 32, 40, 44 and 48; in
    // 32-bit files it gives 16, then 20, 24, 28 and 32.
    const uint64_t offsetAt = 8 + 2 * addrSize;  // after sh_name, sh_type, sh_flags and sh_addr
    return word(at + offsetAt, &s->offset) && word(at + offsetAt + addrSize, &s->size) &&
           u32(at + offsetAt + 2 * addrSize, &s->link) && u32(at + offsetAt + 2 * addrSize + 4, &s->info) &&
           word(at + offsetAt + 2 * addrSize + 8, &s->align);
  }

  bool readSegment(uint64_t index, Segment* s) {
    const uint64_t at = phoff_ + index * phentsize_;
    if (!u32(at, &s->type)) return false;
    // The 64-bit layout has p_flags right after p_type, so the offset field starts at 8 instead of
    // 4.
    if (is64_) return word(at + 8, &s->offset) && word(at + 32, &s->fileSize) && word(at + 48, &s->align);
    return word(at + 4, &s->offset) && word(at + 16, &s->fileSize) && word(at + 28, &s->align);
  }

  // The table of `count` entries of `entrySize` bytes (at least `minimum`) at `offset` lies
  // inside the image.
  bool tableFits(uint64_t offset, uint64_t count, uint64_t entrySize, uint64_t minimum) const {
    if (count == 0) return true;
    if (entrySize < minimum) return false;
    // Dividing keeps the product below from overflowing, and the minimum check above rules out a
    // zero divisor.
    if (count > image_.size() / entrySize) return false;
    return AddFits(offset, count * entrySize, image_.size());
  }

  // --- searches: nullopt means "go on looking" ---------------------------------------------------
  std::optional<VersionNoteResult> searchNamedSection(FileVersion* version) {
    if (shoff_ == 0) return std::nullopt;
    const uint64_t count = sectionCount();
    if (!tableFits(shoff_, count, shentsize_, sectionHeaderSize())) return VersionNoteResult::kMalformed;
    if (shstrndx_ == kSectionIndexUndefined) return std::nullopt;  // no names to go by
    if (shstrndx_ >= count) return VersionNoteResult::kMalformed;
    Section names;
    if (!readSection(shstrndx_, &names) || !AddFits(names.offset, names.size, image_.size())) {
      return VersionNoteResult::kMalformed;
    }
    for (uint64_t i = 0; i < count; ++i) {
      Section s;
      if (!readSection(i, &s)) return VersionNoteResult::kMalformed;
      if (!hasName(names, s.name)) continue;
      if (s.type != kSectionTypeNote) return VersionNoteResult::kMalformed;
      auto result = searchNotes(s.offset, s.size, s.align, version);
      // A section that has the name but not the note does not end the search; a later one may
      // still hold it.
      if (result != VersionNoteResult::kAbsent) return result;
    }
    return std::nullopt;
  }

  bool hasName(const Section& names, uint32_t nameOffset) {
    constexpr uint64_t kLength = sizeof kSectionName;  // with the NUL
    // The first test keeps the subtraction from wrapping. Comparing the NUL as well stops a longer
    // name with the same beginning from matching.
    if (nameOffset >= names.size || kLength > names.size - nameOffset) return false;
    char candidate[kLength];
    return image_.read(names.offset + nameOffset, candidate, kLength) &&
           std::memcmp(candidate, kSectionName, kLength) == 0;
  }

  VersionNoteResult searchNoteSegments(FileVersion* version) {
    if (phoff_ == 0 || phnum_ == 0) return VersionNoteResult::kAbsent;
    if (!tableFits(phoff_, phnum_, phentsize_, programHeaderSize())) return VersionNoteResult::kMalformed;
    for (uint64_t i = 0; i < phnum_; ++i) {
      Segment s;
      if (!readSegment(i, &s)) return VersionNoteResult::kMalformed;
      if (s.type != kSegmentTypeNote) continue;
      auto result = searchNotes(s.offset, s.fileSize, s.align, version);
      if (result != VersionNoteResult::kAbsent) return result;
    }
    return VersionNoteResult::kAbsent;
  }

  // Walks the notes in [offset, offset + size). Entries are padded to 4 bytes, or to 8 where the
  // section or segment is 8-byte aligned.
  VersionNoteResult searchNotes(uint64_t offset, uint64_t size, uint64_t alignment, FileVersion* version) {
    if (!AddFits(offset, size, image_.size())) return VersionNoteResult::kMalformed;
    uint64_t align;
    // Alignments of 0 to 3 are also treated as 4.
    if (alignment <= 4) {
      align = 4;
    } else if (alignment == 8) {
      align = 8;
    } else {
      return VersionNoteResult::kMalformed;
    }
    // Rounds up to a power of two: a header plus a 5-byte name is 17 bytes, which becomes 20 with
    // alignment 4 and 24 with alignment 8.
    auto alignUp = [align](uint64_t v) { return (v + align - 1) & ~(align - 1); };
    uint64_t pos = 0;
    // pos never passes size, so the difference cannot wrap, and each round advances by at least
    // the header size, so the walk ends. A tail shorter than a header is ignored.
    while (size - pos >= kNoteHeaderSize) {
      uint32_t nameSize, descSize, type;
      if (!u32(offset + pos, &nameSize) || !u32(offset + pos + 4, &descSize) ||
          !u32(offset + pos + 8, &type)) {
        return VersionNoteResult::kMalformed;
      }
      // Sizes are 32-bit, so these sums cannot overflow 64 bits.
      const uint64_t descStart = pos + alignUp(kNoteHeaderSize + uint64_t{nameSize});
      const uint64_t descEnd = descStart + descSize;
      if (descStart > size || descEnd > size) return VersionNoteResult::kMalformed;
      // Checking the size first ensures the name exactly fills the buffer; notes of other owners
      // or types are stepped over.
      if (nameSize == sizeof kNoteName && type == kNoteTypeFileVersion) {
        char name[sizeof kNoteName];
        if (!image_.read(offset + pos + kNoteHeaderSize, name, sizeof name))
          return VersionNoteResult::kMalformed;
        if (std::memcmp(name, kNoteName, sizeof name) == 0) {
          uint8_t words[8];
          // Once name and type match, a descriptor of any other length is an error, not a reason
          // to look further.
          if (descSize != sizeof words || !image_.read(offset + descStart, words, sizeof words)) {
            return VersionNoteResult::kMalformed;
          }
          // The payload is little-endian even in a big-endian file, so u32 would be wrong here.
          // Bytes 02 00 01 00 give 0x00010002, major 1 and minor 2.
          auto le32 = [&words](int at) {
            return uint32_t{words[at]} | uint32_t{words[at + 1]} << 8 | uint32_t{words[at + 2]} << 16 |
                   uint32_t{words[at + 3]} << 24;
          };
          version->fileVersionMS = le32(0);
          version->fileVersionLS = le32(4);
          return VersionNoteResult::kFound;
        }
      }
      const uint64_t next = alignUp(descEnd);
      // The last note's padding may be missing, so running past the end here is a normal finish.
      if (next >= size) break;
      pos = next;
    }
    return VersionNoteResult::kAbsent;
  }

  ByteSource& image_;
  bool is64_ = false;
  bool bigEndian_ = false;
  uint64_t phoff_ = 0, shoff_ = 0;
  uint32_t phentsize_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0, shstrndx_ = 0;
  uint64_t sectionCount_ = 0;
};

}  // namespace

VersionNoteResult FindVersionNote(ByteSource& image, FileVersion* version) {
  // The record is written only when the result is kFound; otherwise it keeps its earlier values.
  if (version == nullptr) return VersionNoteResult::kMalformed;
  return ElfReader(image).find(version);
}

}  // namespace platform::detail
