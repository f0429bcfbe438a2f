/*
 * Checks ReadFileVersion by giving it files on disk and comparing the result, the output and the
 * last error. A first group of cases runs on every platform with the fixture modules and some
 * simple files. The rest runs only where the fixture modules are ELF files: a layout is shaped,
 * built into an image in memory, damaged if the case asks for it, written to a temporary directory
 * and read back. A version has to be found, reported as absent or reported as a bad format, and
 * the last two differ only in the error code. The final tests cut built images at each length and
 * alter a copy of the real stamped module.
 */
#include "platform/version_info.h"

#include "fixtures/fixture_paths.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "support.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::FileVersion;
using platform::ReadFileVersion;
using platform_test::FixtureModulePath;
using platform_test::TempDir;

// Set as the last error before a read, so a failure that reports no code of its own shows up as
// this value.
constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kFixtureMs = 0x00060005;  // 6.5
constexpr uint32_t kFixtureLs = 0x00000477;  // 0.1143 (1143 = 0x477)

// gtest accepts only letters, digits and underscores in case names, so other characters become
// underscores: "64-bit little-endian" gives 64_bit_little_endian. Names in one table have to stay
// distinct after this change. The cast is needed because isalnum is undefined for negative char
// values.
std::string TestName(const char* text) {
  std::string name;
  for (const char* p = text; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before they index.
std::vector<uint8_t> ReadBytes(const std::u16string& path) {
  std::ifstream in(platform::Utf16ToUtf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that ends with its statement, so the file is written out and closed
// before the path is returned. An existing file of that name is replaced, which lets one directory
// serve many images in turn.
std::u16string WriteBytes(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(dir.file(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return dir.wfile(name);
}

// --- the reader on every platform ------------------------------------------------------------

struct VersionCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; whatever they create
  // goes into the directory they are handed, which lives as long as the test.
  std::optional<std::u16string> (*path)(const TempDir& dir);  // nullopt: no path at all
  bool found;
  uint32_t error;       // when nothing is found
  uint32_t otherError;  // where the system answers otherwise (0: none)
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// The error is part of each answer: a valid module without a stamp, an absent file and a file that
// is no module have to stay distinguishable.
const VersionCase kVersionCases[] = {
    {"stamped module",
     [](const TempDir&) -> std::optional<std::u16string> {
       return FixtureModulePath(platform_test::kVersionedModule);
     },
     true, 0, 0},
    {"module without a version",
     [](const TempDir&) -> std::optional<std::u16string> {
       return FixtureModulePath(platform_test::kPlainModule);
     },
     false, platform::kErrorResourceTypeNotFound, 0},
    {"missing file",
     [](const TempDir& dir) -> std::optional<std::u16string> { return dir.wfile("absent.dll"); }, false,
     platform::kErrorFileNotFound, 0},
    // Windows looks for resources, not for a module, and finds none.
    {"file that is no module",
     [](const TempDir& dir) -> std::optional<std::u16string> {
       return WriteBytes(dir, "text.dll", std::vector<uint8_t>(200, 'x'));
     },
     false, platform::kErrorBadFormat, platform::kErrorResourceTypeNotFound},
    {"no path", [](const TempDir&) -> std::optional<std::u16string> { return std::nullopt; }, false,
     platform::kErrorInvalidParameter, 0},
};

class ReadFileVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReadFileVersionTest, ReadsTheStampOrReportsWhy) {
  const VersionCase& c = GetParam();
  TempDir dir;
  std::optional<std::u16string> path = c.path(dir);
  // Recognisable values, so that a failed read which writes to the output is noticed.
  FileVersion version{0x11111111, 0x22222222};
  platform::SetLastErrorCode(kUntouched);
  bool found = ReadFileVersion(path ? path->c_str() : nullptr, &version);
  if (c.found) {
    ASSERT_TRUE(found) << "last error " << platform::GetLastErrorCode();
    EXPECT_EQ(version.fileVersionMS, kFixtureMs);
    EXPECT_EQ(version.fileVersionLS, kFixtureLs);
  } else {
    EXPECT_FALSE(found);
    const uint32_t error = platform::GetLastErrorCode();
    // The second answer counts only when it is not 0; otherwise a last error of 0 would pass in
    // the rows that have no second answer.
    EXPECT_TRUE(error == c.error || (c.otherError != 0 && error == c.otherError)) << "last error " << error;
    EXPECT_EQ(version.fileVersionMS, 0x11111111u) << "a failed read leaves the output alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadFileVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return TestName(info.param.name); });

// The path names a module that does hold a version, so the null output is the only possible reason
// for the failure.
TEST(ReadFileVersionArguments, NoOutputIsAnInvalidParameter) {
  platform::SetLastErrorCode(kUntouched);
  EXPECT_FALSE(ReadFileVersion(FixtureModulePath(platform_test::kVersionedModule).c_str(), nullptr));
  EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorInvalidParameter);
}

// --- the ELF note reader, where modules are ELF files ---------------------------------------

struct Note {
  std::string name;
  uint32_t type;
  std::vector<uint8_t> descriptor;
  // ELF counts the closing NUL in a note's name size, so "VEXA" has size 5. With false the size is
  // 4 and no NUL is written, which the reader must not take for the same name.
  bool nameWithNul = true;
};

// The order is fixed and does not follow the image: 0x00060005 gives 05 00 06 00. The builder
// copies descriptors byte for byte, and the big-endian cases still expect the version, so the
// reader has to decode the descriptor as little-endian in each kind of file.
std::vector<uint8_t> LittleEndianWords(uint32_t a, uint32_t b) {
  std::vector<uint8_t> out;
  for (uint32_t w : {a, b}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

Note VersionNote() { return {"VEXA", 1, LittleEndianWords(kFixtureMs, kFixtureLs)}; }
Note OtherVendorNote() { return {"GNU", 3, std::vector<uint8_t>(20, 0xAB)}; }

// What an ELF image holds; the builder lays it out as a linker would.
struct ElfLayout {
  bool is64 = true;
  bool bigEndian = false;
  // Turning off one of the two tables forces the reader to find the note through the other; with
  // both off there is no way to it, and the answer is that no version exists.
  bool sectionTable = true;
  bool programHeaders = true;
  // Pads both the name and the descriptor of each note, and is also recorded as the alignment of
  // the note section and segment, from which a reader learns how to step.
  uint32_t noteAlign = 4;
  std::string noteSectionName = ".note.vexa.version";
  std::vector<Note> notes = {VersionNote()};
};

// A built image and where its parts lie, for the cases that damage them.
struct ElfImage {
  std::vector<uint8_t> bytes;
  bool is64 = true;
  bool bigEndian = false;
  size_t notesAt = 0;
  size_t sectionTableAt = 0;  // 0: none
  size_t programTableAt = 0;  // 0: none
  // These indexes have to match the order in which BuildElf writes the entries: section 0 is the
  // empty one ELF reserves, and segment 0 covers the whole file.
  static constexpr size_t kNamesSection = 1;
  static constexpr size_t kNoteSection = 2;
  static constexpr size_t kNoteSegment = 1;

  // Size of the fields that hold offsets, sizes and addresses; they are what makes the two ELF
  // classes differ in layout.
  size_t word() const { return is64 ? 8 : 4; }
  // Writes the low width bytes of value in the image's byte order and grows the image if needed.
  // With width 2, 0x1122 becomes 22 11 in a little-endian image and 11 22 in a big-endian one.
  // Higher bits are dropped, so a 32-bit image keeps just the low 4 bytes of a word.
  void put(size_t at, uint64_t value, size_t width) {
    if (bytes.size() < at + width) bytes.resize(at + width);
    for (size_t i = 0; i < width; ++i) {
      bytes[at + (bigEndian ? width - 1 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
  void putWord(size_t at, uint64_t value) { put(at, value, word()); }

  // ELF header fields.
  size_t phoffAt() const { return is64 ? 32 : 28; }
  size_t shoffAt() const { return is64 ? 40 : 32; }
  // Valid for the header fields after the entry address and the two table offsets. Those three are
  // 4 bytes shorter each in a 32-bit file, so what follows moves up by 12: the field at 54 lies at
  // 42.
  size_t halfAt(size_t offsetIn64BitHeader) const {
    return is64 ? offsetIn64BitHeader : offsetIn64BitHeader - 12;
  }
  size_t phentsizeAt() const { return halfAt(54); }
  size_t phnumAt() const { return halfAt(56); }
  size_t shentsizeAt() const { return halfAt(58); }
  size_t shnumAt() const { return halfAt(60); }
  size_t shstrndxAt() const { return halfAt(62); }

  // Section header fields of section `index`.
  size_t section(size_t index) const { return sectionTableAt + index * (is64 ? 64 : 40); }
  size_t shTypeAt(size_t index) const { return section(index) + 4; }
  size_t shOffsetAt(size_t index) const { return section(index) + (is64 ? 24 : 16); }
  size_t shSizeAt(size_t index) const { return section(index) + (is64 ? 32 : 20); }
  size_t shLinkAt(size_t index) const { return section(index) + (is64 ? 40 : 24); }
  size_t shAlignAt(size_t index) const { return section(index) + (is64 ? 48 : 32); }

  // Program header fields of segment `index`.
  size_t segment(size_t index) const { return programTableAt + index * (is64 ? 56 : 32); }
  // The 64-bit entry puts its flags right after the type, which moves the offset to 8; the 32-bit
  // entry has the offset there, at 4.
  size_t pOffsetAt(size_t index) const { return segment(index) + (is64 ? 8 : 4); }
  size_t pFileSizeAt(size_t index) const { return segment(index) + (is64 ? 32 : 16); }

  // The first note's header words.
  size_t noteNameSizeAt() const { return notesAt; }
  size_t noteDescSizeAt() const { return notesAt + 4; }
};

// Rounds up to a multiple of align, which must not be 0: 17 with 4 gives 20, and 16 stays 16.
size_t AlignUp(size_t value, size_t align) { return (value + align - 1) / align * align; }

// Lays out header, program headers, notes, section names and section table in that order, and
// fills in the header last, when the offsets are known. The default layout puts the notes at 64 +
// 2 * 56 = 176; the note takes 28 bytes, the names 30, and the section table starts at 234 rounded
// up to 240. Three entries of 64 bytes end the file at 432.
ElfImage BuildElf(const ElfLayout& layout) {
  ElfImage image;
  image.is64 = layout.is64;
  image.bigEndian = layout.bigEndian;
  const size_t headerSize = layout.is64 ? 64 : 52;
  const size_t phentsize = layout.is64 ? 56 : 32;
  const size_t shentsize = layout.is64 ? 64 : 40;
  const size_t segments = layout.programHeaders ? 2 : 0;

  // Notes, after the program headers.
  image.bytes.assign(headerSize + segments * phentsize, 0);
  image.notesAt = AlignUp(image.bytes.size(), 8);
  image.bytes.resize(image.notesAt);
  for (const Note& note : layout.notes) {
    const size_t start = image.bytes.size();
    const size_t nameSize = note.name.size() + (note.nameWithNul ? 1 : 0);
    image.put(start, nameSize, 4);
    image.put(start + 4, note.descriptor.size(), 4);
    image.put(start + 8, note.type, 4);
    image.bytes.insert(image.bytes.end(), note.name.begin(), note.name.end());
    // Padding is measured from the start of the note. For "VEXA" the header and name take 12 + 5 =
    // 17 bytes, so the descriptor starts at 20 with alignment 4 and at 24 with alignment 8. The
    // zero fill also supplies the name's NUL; without one, 12 + 4 = 16 needs no fill and the
    // descriptor follows at once.
    image.bytes.resize(start + AlignUp(12 + nameSize, layout.noteAlign), 0);
    image.bytes.insert(image.bytes.end(), note.descriptor.begin(), note.descriptor.end());
    image.bytes.resize(start + AlignUp(image.bytes.size() - start, layout.noteAlign), 0);
  }
  const size_t notesSize = image.bytes.size() - image.notesAt;

  // Section names, then the section table at the end of the file.
  const std::string names = std::string("\0.shstrtab\0", 11) + layout.noteSectionName + '\0';
  const size_t namesAt = image.bytes.size();
  image.bytes.insert(image.bytes.end(), names.begin(), names.end());
  if (layout.sectionTable) {
    image.sectionTableAt = AlignUp(image.bytes.size(), 8);
    // The zero fill leaves entry 0 as the reserved empty section; only entries 1 and 2 are filled
    // in.
    image.bytes.resize(image.sectionTableAt + 3 * shentsize, 0);
    image.put(image.section(ElfImage::kNamesSection), 1, 4);  // ".shstrtab"
    image.put(image.shTypeAt(ElfImage::kNamesSection), 3, 4);
    image.putWord(image.shOffsetAt(ElfImage::kNamesSection), namesAt);
    image.putWord(image.shSizeAt(ElfImage::kNamesSection), names.size());
    image.putWord(image.shAlignAt(ElfImage::kNamesSection), 1);
    image.put(image.section(ElfImage::kNoteSection), 11, 4);  // the note section
    image.put(image.shTypeAt(ElfImage::kNoteSection), 7, 4);
    image.putWord(image.shOffsetAt(ElfImage::kNoteSection), image.notesAt);
    image.putWord(image.shSizeAt(ElfImage::kNoteSection), notesSize);
    image.putWord(image.shAlignAt(ElfImage::kNoteSection), layout.noteAlign);
  }
  if (layout.programHeaders) {
    image.programTableAt = headerSize;
    image.put(image.segment(0), 1, 4);  // PT_LOAD over the whole file
    // Has to come after the section table is appended, since the segment covers the final size of
    // the file.
    image.putWord(image.pFileSizeAt(0), image.bytes.size());
    image.put(image.segment(ElfImage::kNoteSegment), 4, 4);  // PT_NOTE
    image.putWord(image.pOffsetAt(ElfImage::kNoteSegment), image.notesAt);
    image.putWord(image.pFileSizeAt(ElfImage::kNoteSegment), notesSize);
    image.putWord(image.segment(ElfImage::kNoteSegment) + (layout.is64 ? 48 : 28), layout.noteAlign);
  }

  const uint8_t ident[] = {0x7F,
                           'E',
                           'L',
                           'F',
                           static_cast<uint8_t>(layout.is64 ? 2 : 1),
                           static_cast<uint8_t>(layout.bigEndian ? 2 : 1),
                           1};
  std::copy(std::begin(ident), std::end(ident), image.bytes.begin());
  image.put(16, 3, 2);   // ET_DYN
  image.put(18, 62, 2);  // x86-64
  image.put(20, 1, 4);
  // An absent table still has offset 0 here, which in ELF means that there is none; its count
  // below is 0 as well.
  image.putWord(image.phoffAt(), image.programTableAt);
  image.putWord(image.shoffAt(), image.sectionTableAt);
  image.put(image.halfAt(52), headerSize, 2);
  image.put(image.phentsizeAt(), phentsize, 2);
  image.put(image.phnumAt(), segments, 2);
  image.put(image.shentsizeAt(), shentsize, 2);
  image.put(image.shnumAt(), layout.sectionTable ? 3 : 0, 2);
  image.put(image.shstrndxAt(), layout.sectionTable ? 1 : 0, 2);
  return image;
}

// Keeps "no version in a well-formed file" apart from "a file whose structure does not hold";
// ExpectOutcome turns each into the last error it requires.
enum class Outcome { kVersion, kNoVersion, kCorrupt };

struct ElfCase {
  const char* name;
  void (*shape)(ElfLayout& layout);  // null: the default layout
  void (*damage)(ElfImage& image);   // null: as built
  Outcome outcome;
};
void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.name; }

// Most cases change one thing in the default image. A damaged section table or note section has to
// give kCorrupt even though the intact note segment still leads to the note, so the segment is a
// fallback for an absent section and not for a broken one. The cases that damage the program
// headers drop the section table first, because otherwise the note would be found through its
// section.
const ElfCase kElfCases[] = {
    // Where the note is found.
    {"64-bit little-endian", nullptr, nullptr, Outcome::kVersion},
    {"32-bit little-endian", [](ElfLayout& l) { l.is64 = false; }, nullptr, Outcome::kVersion},
    {"64-bit big-endian", [](ElfLayout& l) { l.bigEndian = true; }, nullptr, Outcome::kVersion},
    {"32-bit big-endian", [](ElfLayout& l) { l.is64 = false, l.bigEndian = true; }, nullptr,
     Outcome::kVersion},
    {"no section table, found in the note segment", [](ElfLayout& l) { l.sectionTable = false; }, nullptr,
     Outcome::kVersion},
    {"no program headers, found in the section", [](ElfLayout& l) { l.programHeaders = false; }, nullptr,
     Outcome::kVersion},
    {"section of another name, found in the note segment",
     [](ElfLayout& l) { l.noteSectionName = ".note.x"; }, nullptr, Outcome::kVersion},
    {"after another vendor's note",
     [](ElfLayout& l) {
       l.notes = {OtherVendorNote(), VersionNote()};
     },
     nullptr, Outcome::kVersion},
    {"after a VEXA note of another type",
     [](ElfLayout& l) {
       l.notes = {Note{"VEXA", 2, {1, 2, 3, 4}}, VersionNote()};
     },
     nullptr, Outcome::kVersion},
    {"8-byte aligned notes",
     [](ElfLayout& l) {
       // With alignment 8 the first note ends at 28 and the next starts at 32. A reader that steps
       // by 4 would look for it at 28, and would also expect the version's descriptor at 20
       // instead of 24.
       l.noteAlign = 8;
       l.notes = {Note{"GNU", 5, std::vector<uint8_t>(12, 1)}, VersionNote()};
     },
     nullptr, Outcome::kVersion},
    {"extended section numbering", nullptr,
     [](ElfImage& i) {
       // ELF's way of storing numbers too large for the header: a count of 0 sends the reader to
       // the size field of section 0, and a name index of 0xFFFF to its link field. The image
       // keeps its 3 sections, so the version has to be found as before.
       i.put(i.shnumAt(), 0, 2);
       i.putWord(i.shSizeAt(0), 3);
       i.put(i.shstrndxAt(), 0xFFFF, 2);
       i.put(i.shLinkAt(0), ElfImage::kNamesSection, 4);
     },
     Outcome::kVersion},
    // Well-formed files without the note.
    {"no notes", [](ElfLayout& l) { l.notes.clear(); }, nullptr, Outcome::kNoVersion},
    {"only another vendor's note", [](ElfLayout& l) { l.notes = {OtherVendorNote()}; }, nullptr,
     Outcome::kNoVersion},
    {"VEXA note of another type only",
     [](ElfLayout& l) {
       l.notes = {Note{"VEXA", 2, {1, 2, 3, 4}}};
     },
     nullptr, Outcome::kNoVersion},
    {"similar name",
     [](ElfLayout& l) {
       l.notes = {Note{"VEXB", 1, LittleEndianWords(1, 2)}};
     },
     nullptr, Outcome::kNoVersion},
    {"name without its NUL",
     [](ElfLayout& l) {
       l.notes = {Note{"VEXA", 1, LittleEndianWords(1, 2), false}};
     },
     nullptr, Outcome::kNoVersion},
    {"neither sections nor segments", [](ElfLayout& l) { l.sectionTable = l.programHeaders = false; },
     nullptr, Outcome::kNoVersion},
    // Not an ELF file, or one whose parts do not fit.
    {"empty file", nullptr, [](ElfImage& i) { i.bytes.clear(); }, Outcome::kCorrupt},
    {"wrong magic", nullptr, [](ElfImage& i) { i.bytes[1] = 'X'; }, Outcome::kCorrupt},
    {"unknown class", nullptr, [](ElfImage& i) { i.bytes[4] = 3; }, Outcome::kCorrupt},
    {"unknown byte order", nullptr, [](ElfImage& i) { i.bytes[5] = 0; }, Outcome::kCorrupt},
    {"unknown ELF version", nullptr, [](ElfImage& i) { i.bytes[6] = 0; }, Outcome::kCorrupt},
    {"header cut short", nullptr, [](ElfImage& i) { i.bytes.resize(40); }, Outcome::kCorrupt},
    {"section table past the end", nullptr, [](ElfImage& i) { i.putWord(i.shoffAt(), i.bytes.size() - 10); },
     Outcome::kCorrupt},
    {"section table offset near the top of the address space", nullptr,
     [](ElfImage& i) { i.putWord(i.shoffAt(), i.is64 ? ~0ULL - 8 : 0xFFFFFFF8); }, Outcome::kCorrupt},
    {"section entries too small", nullptr, [](ElfImage& i) { i.put(i.shentsizeAt(), 16, 2); },
     Outcome::kCorrupt},
    {"section-name index past the table", nullptr, [](ElfImage& i) { i.put(i.shstrndxAt(), 99, 2); },
     Outcome::kCorrupt},
    {"section names past the end", nullptr,
     [](ElfImage& i) { i.putWord(i.shOffsetAt(ElfImage::kNamesSection), i.bytes.size()); },
     Outcome::kCorrupt},
    {"extended section count past the end", nullptr,
     [](ElfImage& i) {
       i.put(i.shnumAt(), 0, 2);
       // At 64 bytes an entry, this count would need 64 GiB of section table. It has to be held
       // against the file size before anything is read or allocated by it.
       i.putWord(i.shSizeAt(0), 1ULL << 30);
     },
     Outcome::kCorrupt},
    {"note section past the end", nullptr,
     [](ElfImage& i) { i.putWord(i.shOffsetAt(ElfImage::kNoteSection), i.bytes.size() - 4); },
     Outcome::kCorrupt},
    {"note section longer than the file", nullptr,
     [](ElfImage& i) { i.putWord(i.shSizeAt(ElfImage::kNoteSection), 0xFFFFFFF0); }, Outcome::kCorrupt},
    {"note section of another type", nullptr,
     [](ElfImage& i) { i.put(i.shTypeAt(ElfImage::kNoteSection), 1, 4); }, Outcome::kCorrupt},
    {"note section with an odd alignment", nullptr,
     [](ElfImage& i) { i.putWord(i.shAlignAt(ElfImage::kNoteSection), 16); }, Outcome::kCorrupt},
    {"note name runs past the section", nullptr,
     [](ElfImage& i) { i.put(i.noteNameSizeAt(), 0xFFFFFFFF, 4); }, Outcome::kCorrupt},
    {"note descriptor runs past the section", nullptr,
     [](ElfImage& i) { i.put(i.noteDescSizeAt(), 0xFFFFFFF0, 4); }, Outcome::kCorrupt},
    {"another vendor's note running past the section",
     [](ElfLayout& l) {
       // The damage hits the first note, which is not the version note. Its size still has to be
       // checked, because the place of the next note follows from it.
       l.notes = {OtherVendorNote(), VersionNote()};
     },
     [](ElfImage& i) { i.put(i.noteDescSizeAt(), 0xFFFFFF00, 4); }, Outcome::kCorrupt},
    {"version note with a short descriptor", nullptr, [](ElfImage& i) { i.put(i.noteDescSizeAt(), 4, 4); },
     Outcome::kCorrupt},
    {"program headers past the end", [](ElfLayout& l) { l.sectionTable = false; },
     [](ElfImage& i) { i.putWord(i.phoffAt(), i.bytes.size() - 8); }, Outcome::kCorrupt},
    {"program header entries too small", [](ElfLayout& l) { l.sectionTable = false; },
     [](ElfImage& i) { i.put(i.phentsizeAt(), 8, 2); }, Outcome::kCorrupt},
    {"note segment past the end", [](ElfLayout& l) { l.sectionTable = false; },
     [](ElfImage& i) { i.putWord(i.pOffsetAt(ElfImage::kNoteSegment), i.bytes.size() + 100); },
     Outcome::kCorrupt},
    {"note segment size wrapping around", [](ElfLayout& l) { l.sectionTable = false; },
     [](ElfImage& i) {
       // Offset plus size wraps around: 16 + 0xFFFFFFFFFFFFFFF7 is 7 in 64 bits, which lies inside
       // the file. A bounds check on the plain sum would accept it, so the size has to be compared
       // with what is left after the offset.
       i.putWord(i.pOffsetAt(ElfImage::kNoteSegment), 16);
       i.putWord(i.pFileSizeAt(ElfImage::kNoteSegment), i.is64 ? ~0ULL - 8 : 0xFFFFFFF8);
     },
     Outcome::kCorrupt},
    {"extended segment count without a section table", [](ElfLayout& l) { l.sectionTable = false; },
     [](ElfImage& i) { i.put(i.phnumAt(), 0xFFFF, 2); }, Outcome::kCorrupt},
};

// The ELF cases apply where the platform's modules are ELF files.
template <typename Base>
class OnElfModules : public Base {
 protected:
  void SetUp() override {
    // Decides by the first bytes of the real fixture module and not by a platform macro. The size
    // is tested first, so the indexing stays in range; skipping in SetUp keeps the test body from
    // running.
    std::vector<uint8_t> module = ReadBytes(FixtureModulePath(platform_test::kVersionedModule));
    if (module.size() < 4 || module[0] != 0x7F || module[1] != 'E' || module[2] != 'L' || module[3] != 'F') {
      GTEST_SKIP() << "the modules of this platform are not ELF files";
    }
  }
};

class ElfVersionNoteTest : public OnElfModules<::testing::TestWithParam<ElfCase>> {};

// Writes nothing itself and needs the file to exist during the call, so callers keep their TempDir
// alive until it returns. ASSERT_TRUE leaves only this function, so a caller that loops goes on to
// its next case unless it checks for failures.
void ExpectOutcome(const std::u16string& path, Outcome outcome) {
  FileVersion version{};
  platform::SetLastErrorCode(kUntouched);
  bool found = ReadFileVersion(path.c_str(), &version);
  switch (outcome) {
    case Outcome::kVersion:
      ASSERT_TRUE(found) << "last error " << platform::GetLastErrorCode();
      EXPECT_EQ(version.fileVersionMS, kFixtureMs);
      EXPECT_EQ(version.fileVersionLS, kFixtureLs);
      break;
    case Outcome::kNoVersion:
      EXPECT_FALSE(found);
      EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorResourceTypeNotFound);
      break;
    case Outcome::kCorrupt:
      EXPECT_FALSE(found);
      EXPECT_EQ(platform::GetLastErrorCode(), platform::kErrorBadFormat);
      break;
  }
}

TEST_P(ElfVersionNoteTest, ReadsOrRejectsTheImage) {
  const ElfCase& c = GetParam();
  ElfLayout layout;
  // The order matters: shape picks what gets built, while damage needs the finished image, because
  // it overwrites fields at the positions the builder recorded.
  if (c.shape) c.shape(layout);
  ElfImage image = BuildElf(layout);
  if (c.damage) c.damage(image);
  TempDir dir;
  ExpectOutcome(WriteBytes(dir, "module.dll", image.bytes), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Images, ElfVersionNoteTest, ::testing::ValuesIn(kElfCases),
                         [](const auto& info) { return TestName(info.param.name); });

// Every prefix of a well-formed image is cut short somewhere (the section table is last).
class ElfTruncationTest : public OnElfModules<::testing::TestWithParam<ElfCase>> {};

TEST_P(ElfTruncationTest, EveryShorterCopyIsCorrupt) {
  ElfLayout layout;
  // Called without a null check, so each row used with this test has to supply a shape, if only an
  // empty one. The row's damage and outcome are not read; the expected outcome is always kCorrupt.
  GetParam().shape(layout);
  const std::vector<uint8_t> full = BuildElf(layout).bytes;
  TempDir dir;
  // Starts with an empty file and stops one byte short of the full image, since the full one is
  // valid. For the default layout that makes 432 files, all written over the same name.
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    ExpectOutcome(WriteBytes(dir, "cut.dll", cut), Outcome::kCorrupt);
    // One failure is enough; the lengths after it would mostly repeat the same message hundreds of
    // times.
    if (HasFailure()) break;
  }
}

const ElfCase kTruncatedLayouts[] = {
    {"64-bit little-endian", [](ElfLayout&) {}, nullptr, Outcome::kCorrupt},
    {"32-bit big-endian", [](ElfLayout& l) { l.is64 = false, l.bigEndian = true; }, nullptr,
     Outcome::kCorrupt},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ElfTruncationTest, ::testing::ValuesIn(kTruncatedLayouts),
                         [](const auto& info) { return TestName(info.param.name); });

// The real stamped module, as the linker laid it out.
class StampedModuleTest : public OnElfModules<::testing::Test> {};

struct StampedCase {
  const char* name;
  // Works on a module that BuildElf did not make, so the table positions in the image are 0. Only
  // the header offsets and the bytes themselves may be used here, not the section, segment or note
  // helpers.
  void (*damage)(ElfImage& image);
  Outcome outcome;
};

const StampedCase kStampedCases[] = {
    {"as built", [](ElfImage&) {}, Outcome::kVersion},
    {"section table dropped: the note segment still has it",
     [](ElfImage& i) {
       // Offset, count and name index are cleared together, so the header describes a file without
       // a section table and not one with a broken table.
       i.putWord(i.shoffAt(), 0);
       i.put(i.shnumAt(), 0, 2);
       i.put(i.shstrndxAt(), 0, 2);
     },
     Outcome::kVersion},
    {"cut in half", [](ElfImage& i) { i.bytes.resize(i.bytes.size() / 2); }, Outcome::kCorrupt},
};

TEST_F(StampedModuleTest, FoundWhereTheLinkerPutIt) {
  const std::vector<uint8_t> module = ReadBytes(FixtureModulePath(platform_test::kVersionedModule));
  for (const StampedCase& c : kStampedCases) {
    SCOPED_TRACE(c.name);
    ElfImage image;
    // Each case starts from a fresh copy, so one case's damage does not reach the next.
    image.bytes = module;
    // Class and byte order are read from the module's own identification bytes, where 2 means
    // 64-bit and big-endian. The header offsets and the way put writes depend on both, so they
    // have to be set before damage runs.
    image.is64 = module[4] == 2;
    image.bigEndian = module[5] == 2;
    c.damage(image);
    TempDir dir;
    ExpectOutcome(WriteBytes(dir, "module.dll", image.bytes), c.outcome);
  }
}

}  // namespace
