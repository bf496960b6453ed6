/*
 * Reads and builds both table files on top of the generated FlatBuffers code. Reading passes one
 * gate: the buffer's size and alignment, then the runtime verifier, then a check of table headers.
 * A pointer that got through is stored in a view, and the field getters read through it with no
 * further checks. Rows taken from a root view rely on the root's verification, which covered them
 * too. Building runs from the leaves up: strings, rows, the row vector, the root, then the finish
 * call. Macros expand one set of bodies for the view classes, and the column lists supply the
 * fields.
 */
#include "config/TableFormat.h"

#include "config/GameConfig_generated.h"
#include "config/LanguageConfig_generated.h"

namespace qel {

// The vtable entry of slot n lies at byte 4 + 2n: content written by other tools
// depends on these, so a reordered schema must not build.
static_assert(fbs::GameConfig::VT_DATA == 4);
static_assert(fbs::SingleGameConfigData::VT_ID == 4);
static_assert(fbs::SingleGameConfigData::VT_CONFIGIDENTIFER == 6);
static_assert(fbs::SingleGameConfigData::VT_TALKINGDATAID == 8);
static_assert(fbs::SingleGameConfigData::VT_UADIOSID == 10);
static_assert(fbs::SingleGameConfigData::VT_UADANDROIDID == 12);
static_assert(fbs::SingleGameConfigData::VT_UNITYADSTESTMODE == 14);
static_assert(fbs::SingleGameConfigData::VT_ADMOBIOSADUNITID == 16);
static_assert(fbs::SingleGameConfigData::VT_ADMOBANDROIDADUNITID == 18);
static_assert(fbs::SingleGameConfigData::VT_TOPONAPPKEY == 20);
static_assert(fbs::SingleGameConfigData::VT_TOPONANDROIDAPPID == 22);
static_assert(fbs::SingleGameConfigData::VT_TOPONANDROIDREWARDVIDEOID == 24);
static_assert(fbs::SingleGameConfigData::VT_TOPONIOSAPPID == 26);
// ToponiosRewardVideoId is the thirteenth column, so slot 12, at 4 + 2 * 12 = 28. A column
// inserted before it would shift it to 30 and stop the build; a new column has to go after the
// last one.
static_assert(fbs::SingleGameConfigData::VT_TOPONIOSREWARDVIDEOID == 28);
static_assert(fbs::LanguageConfig::VT_DATA == 4);
static_assert(fbs::SingleLanguageConfigData::VT_ID == 4);
static_assert(fbs::SingleLanguageConfigData::VT_CHINESE == 6);
static_assert(fbs::SingleLanguageConfigData::VT_ENGLISH == 8);

namespace {

// Nothing in the schemas is wider than 4 bytes.
constexpr std::uintptr_t kBufferAlignment = 4;

// The verifier checks alignment relative to the start of the buffer, so the start itself must be
// aligned: with a start address 2 past a boundary, a field at offset 8 would pass the verifier and
// still be misaligned in memory. The size limit is strict because the verifier asserts the same
// bound, and it keeps positions within 32 bits.
bool UsableBuffer(TableBuffer bb) {
  return !bb.empty() && bb.size() < FLATBUFFERS_MAX_BUFFER_SIZE &&
         reinterpret_cast<std::uintptr_t>(bb.data()) % kBufferAlignment == 0;
}

// Every builder writes a vtable holding at least its own two header entries and
// an object holding at least its vtable offset. The runtime verifier also lets a
// zero-length vtable through, which only garbage (a run of zero bytes) has.
// Only called on tables the verifier passed, so the header lies inside the buffer.
bool HasTableHeader(const void* table) {
  // A table starts with a signed 4-byte distance that is subtracted to reach its vtable: a table
  // at byte 40 holding 12 has its vtable at byte 28.
  const auto* t = static_cast<const std::uint8_t*>(table);
  const std::uint8_t* vtable = t - flatbuffers::ReadScalar<flatbuffers::soffset_t>(t);
  // The first vtable entry is the vtable's own size in bytes, the second the size of the table
  // object. A row with no field written has 4 in both and passes.
  if (flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable) < 4) return false;
  return flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable + 2) >= 4;
}

// One row with a bad header rejects the whole file, which is what lets Data hand out rows later
// without checking them again.
template <class Gen>
bool RowsHaveHeaders(const Gen* root) {
  if (!HasTableHeader(root)) return false;
  // A root without data is accepted; it reads as a table of no rows.
  if (const auto* rows = root->data()) {
    for (const auto* row : *rows) {
      if (!HasTableHeader(row)) return false;
    }
  }
  return true;
}

// Overloading picks the walk over the rows for the two roots and the single check for the two row
// tables, so the verifying templates below can be written once for all four.
bool HeadersSound(const fbs::GameConfig* t) { return RowsHaveHeaders(t); }
bool HeadersSound(const fbs::LanguageConfig* t) { return RowsHaveHeaders(t); }
bool HeadersSound(const fbs::SingleGameConfigData* t) { return HasTableHeader(t); }
bool HeadersSound(const fbs::SingleLanguageConfigData* t) { return HasTableHeader(t); }

// The root table of bb if the whole buffer verifies as a Gen file, else null.
template <class Gen>
const std::uint8_t* VerifiedRoot(TableBuffer bb) {
  // This must come before the verifier is made, since the verifier's constructor asserts on an
  // oversized buffer.
  if (!UsableBuffer(bb)) return nullptr;
  flatbuffers::Verifier verifier(bb.data(), bb.size());
  // A null identifier tells the verifier not to look for one; passing a name here would reject the
  // files that the Finish functions below write.
  if (!verifier.VerifyBuffer<Gen>(nullptr)) return nullptr;
  // The root is found through the offset in the first four bytes, which may be followed only now
  // that the verifier has checked it.
  const Gen* root = flatbuffers::GetRoot<Gen>(bb.data());
  if (!HeadersSound(root)) return nullptr;
  return reinterpret_cast<const std::uint8_t*>(root);
}

// The table at position i if it (and all it reaches) verifies as a Gen, else null.
template <class Gen>
const std::uint8_t* VerifiedTableAt(std::uint32_t i, TableBuffer bb) {
  // A position equal to the size is let through because a one-past-the-end pointer may still be
  // formed; the verifier then refuses it for lack of room. Anything larger has to stop here,
  // before the pointer arithmetic. A position off a 4-byte boundary, such as 6, is also refused by
  // the verifier.
  if (!UsableBuffer(bb) || i > bb.size()) return nullptr;
  flatbuffers::Verifier verifier(bb.data(), bb.size());
  const auto* table = reinterpret_cast<const Gen*>(bb.data() + i);
  // The header check follows the verifier in this condition because it reads the vtable, which
  // must first be known to lie inside the buffer.
  if (!table->Verify(verifier) || !HeadersSound(table)) return nullptr;
  return bb.data() + i;
}

[[noreturn]] void ThrowBadFile(const char* table, TableBuffer bb) {
  // The message gives the byte count and none of the content; a count of 0 points to an empty file
  // rather than a damaged one.
  throw TableFormatError(std::string(table) + " table file is malformed (" + std::to_string(bb.size()) +
                         " bytes failed verification)");
}

[[noreturn]] void ThrowBadPosition(const char* table, std::uint32_t i, TableBuffer bb) {
  throw TableFormatError("no well-formed " + std::string(table) + " table at position " + std::to_string(i) +
                         " of a " + std::to_string(bb.size()) + "-byte buffer");
}

// The length comes from the stored size, not from a search for the terminating zero, so a text
// with a zero byte inside comes back whole. An empty text gives an empty string, not nullopt.
std::optional<std::string> Text(const flatbuffers::String* s) {
  if (!s) return std::nullopt;
  return std::string(s->c_str(), s->size());
}

// Nothing is copied here: the span points into the file's buffer and dangles once that buffer is
// gone.
std::optional<TableBytes> Bytes(const flatbuffers::String* s) {
  if (!s) return std::nullopt;
  return TableBytes(s->Data(), s->size());
}

// Unlike Bytes, this result owns its storage and may outlive the buffer.
std::optional<std::vector<std::uint8_t>> Array(const flatbuffers::String* s) {
  if (!s) return std::nullopt;
  return std::vector<std::uint8_t>(s->Data(), s->Data() + s->size());
}

// The check is a static_assert, so calling ValidateVersion costs nothing at run time, and a wrong
// runtime stops the build instead.
void CheckRuntimeVersion() {
  // The generated headers pin the exact runtime; the format itself is that of 2.0.
  static_assert(FLATBUFFERS_VERSION_MAJOR == 2 && FLATBUFFERS_VERSION_MINOR == 0,
                "configuration tables are built against the FlatBuffers 2.0 runtime");
}

}  // namespace

// The difference fits 32 bits because no view is made over a buffer that UsableBuffer refused. A
// row taken from a root view keeps the root's buffer, so its position counts from the start of the
// file and can be given to Init with the same bytes.
std::uint32_t table_format_detail::ViewBase::Position() const {
  return _table ? static_cast<std::uint32_t>(_table - _bb.data()) : 0;
}

// The readers and Init/Assign are the same for all four views.
#define QEL_VIEW_ENTRY_POINTS(Cls)                                                              \
  Cls Cls::GetRootAs##Cls(TableBuffer bb) {                                                    \
    const std::uint8_t* root = VerifiedRoot<fbs::Cls>(bb);                                     \
    if (!root) ThrowBadFile(#Cls, bb);                                                         \
    return Cls(root, bb);                                                                      \
  }                                                                                            \
  Cls& Cls::GetRootAs##Cls(TableBuffer bb, Cls& obj) { return obj = GetRootAs##Cls(bb); }      \
  std::optional<Cls> Cls::TryGetRootAs##Cls(TableBuffer bb) {                                  \
    const std::uint8_t* root = VerifiedRoot<fbs::Cls>(bb);                                     \
    if (!root) return std::nullopt;                                                            \
    return Cls(root, bb);                                                                      \
  }                                                                                            \
  void Cls::Init(std::uint32_t i, TableBuffer bb) {                                            \
    const std::uint8_t* table = VerifiedTableAt<fbs::Cls>(i, bb);                              \
    if (!table) ThrowBadPosition(#Cls, i, bb);                                                 \
    _table = table;                                                                            \
    _bb = bb;                                                                                  \
  }                                                                                            \
  Cls& Cls::Assign(std::uint32_t i, TableBuffer bb) {                                          \
    Init(i, bb);                                                                               \
    return *this;                                                                              \
  }                                                                                            \
  void Cls::ValidateVersion() { CheckRuntimeVersion(); }                                       \
  const fbs::Cls* Cls::Table() const { return reinterpret_cast<const fbs::Cls*>(_table); }

// The test of _table comes before Table() is used, so a default-made view reads as absent instead
// of following a null pointer. The generated getter gives null for a field that was not written,
// and the three helpers turn that into nullopt. Name and Slot are pasted into generated
// identifiers, so a column spelled differently from its schema does not compile.
#define QEL_STRING_FIELD(Cls, Name, Slot)                                                                    \
  std::optional<std::string> Cls::Name() const { return Text(_table ? Table()->Name() : nullptr); }          \
  std::optional<TableBytes> Cls::Get##Name##Bytes() const { return Bytes(_table ? Table()->Name() : nullptr); } \
  std::optional<std::vector<std::uint8_t>> Cls::Get##Name##Array() const {                                   \
    return Array(_table ? Table()->Name() : nullptr);                                                        \
  }                                                                                                          \
  void Cls::Add##Name(flatbuffers::FlatBufferBuilder& b, StringOffset s) { b.AddOffset(fbs::Cls::Slot, s); }

// The last argument of AddElement is the default: a value equal to it is skipped unless the
// builder was told to force defaults. The getter returns 0 for a skipped field, so a reader cannot
// tell a 0 from a missing value.
#define QEL_INT_FIELD(Cls, Name, Slot)                                            \
  std::int32_t Cls::Name() const { return _table ? Table()->Name() : 0; }         \
  void Cls::Add##Name(flatbuffers::FlatBufferBuilder& b, std::int32_t value) {    \
    b.AddElement<std::int32_t>(fbs::Cls::Slot, value, 0);                         \
  }

// The root views and their builders are the same for both files.
#define QEL_ROOT_VIEW(Cls, Row)                                                                             \
  bool Cls::Verify##Cls(TableBuffer bb) { return VerifiedRoot<fbs::Cls>(bb) != nullptr; }                 \
  int Cls::DataLength() const {                                                                           \
    const auto* rows = _table ? Table()->data() : nullptr;                                                \
    return rows ? static_cast<int>(rows->size()) : 0;                                                     \
  }                                                                                                       \
  std::optional<Row> Cls::Data(int j) const {                                                             \
    const auto* rows = _table ? Table()->data() : nullptr;                                                \
    if (!rows || j < 0 || static_cast<flatbuffers::uoffset_t>(j) >= rows->size()) return std::nullopt;    \
    return Row(reinterpret_cast<const std::uint8_t*>(rows->Get(static_cast<flatbuffers::uoffset_t>(j))), \
               _bb);                                                                                      \
  }                                                                                                       \
  flatbuffers::uoffset_t Cls::Start##Cls(flatbuffers::FlatBufferBuilder& b) { return b.StartTable(); }   \
  void Cls::AddData(flatbuffers::FlatBufferBuilder& b, DataVectorOffset vector) {                         \
    b.AddOffset(fbs::Cls::VT_DATA, vector);                                                               \
  }                                                                                                       \
  Cls::Offset Cls::End##Cls(flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start) {            \
    return Offset(b.EndTable(start));                                                                     \
  }                                                                                                       \
  Cls::Offset Cls::Create##Cls(flatbuffers::FlatBufferBuilder& b, DataVectorOffset data) {                \
    const auto start = Start##Cls(b);                                                                     \
    AddData(b, data);                                                                                     \
    return End##Cls(b, start);                                                                            \
  }                                                                                                       \
  Cls::DataVectorOffset Cls::CreateDataVector(flatbuffers::FlatBufferBuilder& b,                          \
                                              std::span<const Row::Offset> rows) {                        \
    return b.CreateVector(rows.data(), rows.size());                                                      \
  }                                                                                                       \
  Cls::DataVectorOffset Cls::CreateDataVectorBlock(flatbuffers::FlatBufferBuilder& b,                     \
                                                   std::span<const Row::Offset> rows) {                   \
    /* A stored offset is relative to its own slot, so the elements cannot be    */                       \
    /* copied as raw values; they go in the same way as element by element.      */                       \
    StartDataVector(b, rows.size());                                                                      \
    for (std::size_t k = rows.size(); k > 0; --k) b.PushElement(rows[k - 1]);                             \
    return EndDataVector(b, rows.size());                                                                 \
  }                                                                                                       \
  void Cls::StartDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n) {                           \
    b.StartVector(n, sizeof(flatbuffers::uoffset_t));                                                     \
  }                                                                                                       \
  Cls::DataVectorOffset Cls::EndDataVector(flatbuffers::FlatBufferBuilder& b, std::size_t n) {            \
    return DataVectorOffset(b.EndVector(n));                                                              \
  }                                                                                                       \
  void Cls::Finish##Cls##Buffer(flatbuffers::FlatBufferBuilder& b, Offset root) { b.Finish(root); }       \
  void Cls::FinishSizePrefixed##Cls##Buffer(flatbuffers::FlatBufferBuilder& b, Offset root) {             \
    b.FinishSizePrefixed(root);                                                                           \
  }

// A row's Create takes one value per column in slot order and adds them from
// the last slot down to the first, as the schema compiler's own Create does,
// so that the bytes of a row do not depend on which form built it.
namespace {

// One column's value on its way into a row. isText tells which of number and text counts; the
// other holds a filler that is not read.
struct CreateColumn {
  // This is the byte position of the vtable entry, not the slot index: UnityADSTestMode, in slot
  // 5, has 14 here.
  flatbuffers::voffset_t slot;
  bool isText;
  std::int32_t number;
  StringOffset text;
};

// N is deduced from the array, so the count cannot disagree with the columns. All values are 4
// bytes wide, so one downward pass is enough and no grouping by size is needed.
template <std::size_t N>
void AddFromLastSlot(flatbuffers::FlatBufferBuilder& b, const CreateColumn (&columns)[N]) {
  // k runs from N to 1 and the body uses k - 1, so the unsigned counter never wraps below 0.
  for (std::size_t k = N; k > 0; --k) {
    const CreateColumn& c = columns[k - 1];
    // Null texts and zeros are passed on too, and the builder drops them. A language row with ID
    // 7, a Chinese text and no English ends its vtable after entry 6, so the vtable is 6 + 2 = 8
    // bytes long; English at 8 lies beyond it and reads as absent.
    if (c.isText)
      b.AddOffset(c.slot, c.text);
    else
      b.AddElement<std::int32_t>(c.slot, c.number, 0);
  }
}

}  // namespace

// Default values stand only in the header's declaration, as C++ does not let a definition repeat
// them. Types and order must match the header's parameter macros, or this defines a function that
// was never declared.
#define QEL_CREATE_INT_ARG(Name, Slot) , std::int32_t Name
#define QEL_CREATE_STRING_ARG(Name, Slot) , StringOffset Name

// ---- GameConfig ----

QEL_VIEW_ENTRY_POINTS(SingleGameConfigData)
#define QEL_GAME_INT(Name, Slot) QEL_INT_FIELD(SingleGameConfigData, Name, Slot)
#define QEL_GAME_STRING(Name, Slot) QEL_STRING_FIELD(SingleGameConfigData, Name, Slot)
QEL_GAME_CONFIG_COLUMNS(QEL_GAME_INT, QEL_GAME_STRING)
#undef QEL_GAME_INT
#undef QEL_GAME_STRING

flatbuffers::uoffset_t SingleGameConfigData::StartSingleGameConfigData(flatbuffers::FlatBufferBuilder& b) {
  // The result is the builder's size at this moment, which EndTable needs to work out how large
  // the table became. Until then the builder counts as nested and asserts if a string or another
  // table is started.
  return b.StartTable();
}

SingleGameConfigData::Offset SingleGameConfigData::EndSingleGameConfigData(flatbuffers::FlatBufferBuilder& b,
                                                                            flatbuffers::uoffset_t start) {
  // EndTable writes the vtable, or points the row at an identical one already in the buffer, so
  // rows of the same shape can share it.
  return Offset(b.EndTable(start));
}

// The text offsets must come from strings made in this same builder, since an offset is a position
// within its own buffer.
SingleGameConfigData::Offset SingleGameConfigData::CreateSingleGameConfigData(
    flatbuffers::FlatBufferBuilder& b QEL_GAME_CONFIG_COLUMNS(QEL_CREATE_INT_ARG, QEL_CREATE_STRING_ARG)) {
  const auto start = StartSingleGameConfigData(b);
// Name here is the parameter of Create and Slot the generated constant. Signature and entries
// expand from the same list, so a new column appears in both. An ID of 3 becomes the entry 4,
// false, 3 and a null text.
#define QEL_INT_ENTRY(Name, Slot) CreateColumn{fbs::SingleGameConfigData::Slot, false, Name, StringOffset(0)},
#define QEL_STRING_ENTRY(Name, Slot) CreateColumn{fbs::SingleGameConfigData::Slot, true, 0, Name},
  const CreateColumn columns[] = {QEL_GAME_CONFIG_COLUMNS(QEL_INT_ENTRY, QEL_STRING_ENTRY)};
#undef QEL_INT_ENTRY
#undef QEL_STRING_ENTRY
  AddFromLastSlot(b, columns);
  return EndSingleGameConfigData(b, start);
}

// Filling an existing object assigns only after verification has succeeded, so a throw leaves that
// object as it was. In Data the test for a negative j comes before the cast to unsigned, and with
// three rows 0 to 2 give a view while -1 and 3 give none. Each row view carries the root's buffer
// along. The vector functions take offsets of rows already ended in the same builder.
QEL_VIEW_ENTRY_POINTS(GameConfig)
QEL_ROOT_VIEW(GameConfig, SingleGameConfigData)

// ---- LanguageConfig ----

QEL_VIEW_ENTRY_POINTS(SingleLanguageConfigData)
#define QEL_LANGUAGE_INT(Name, Slot) QEL_INT_FIELD(SingleLanguageConfigData, Name, Slot)
#define QEL_LANGUAGE_STRING(Name, Slot) QEL_STRING_FIELD(SingleLanguageConfigData, Name, Slot)
QEL_LANGUAGE_CONFIG_COLUMNS(QEL_LANGUAGE_INT, QEL_LANGUAGE_STRING)
#undef QEL_LANGUAGE_INT
#undef QEL_LANGUAGE_STRING

flatbuffers::uoffset_t SingleLanguageConfigData::StartSingleLanguageConfigData(flatbuffers::FlatBufferBuilder& b) {
  return b.StartTable();
}

// Takes the value the matching Start gave; with any other number the table's recorded size would
// be wrong.
SingleLanguageConfigData::Offset SingleLanguageConfigData::EndSingleLanguageConfigData(
    flatbuffers::FlatBufferBuilder& b, flatbuffers::uoffset_t start) {
  return Offset(b.EndTable(start));
}

// Both texts have to exist before the call, because the row is opened at once and nothing can be
// created inside it.
SingleLanguageConfigData::Offset SingleLanguageConfigData::CreateSingleLanguageConfigData(
    flatbuffers::FlatBufferBuilder& b QEL_LANGUAGE_CONFIG_COLUMNS(QEL_CREATE_INT_ARG, QEL_CREATE_STRING_ARG)) {
  const auto start = StartSingleLanguageConfigData(b);
#define QEL_INT_ENTRY(Name, Slot) CreateColumn{fbs::SingleLanguageConfigData::Slot, false, Name, StringOffset(0)},
#define QEL_STRING_ENTRY(Name, Slot) CreateColumn{fbs::SingleLanguageConfigData::Slot, true, 0, Name},
  // The entries stand in slot order, ID at 4, Chinese at 6, English at 8, and AddFromLastSlot
  // turns that order round.
  const CreateColumn columns[] = {QEL_LANGUAGE_CONFIG_COLUMNS(QEL_INT_ENTRY, QEL_STRING_ENTRY)};
#undef QEL_INT_ENTRY
#undef QEL_STRING_ENTRY
  AddFromLastSlot(b, columns);
  return EndSingleLanguageConfigData(b, start);
}

// DataLength can narrow to int because each row offset takes 4 bytes of a buffer smaller than 2
// GB. CreateDataVectorBlock pushes the last row first since the builder grows from the end of the
// buffer towards its start, which leaves row 0 in front. The plain Finish writes no identifier and
// no size prefix, as the root readers expect; a size-prefixed buffer has its length where they
// look for the root offset.
QEL_VIEW_ENTRY_POINTS(LanguageConfig)
QEL_ROOT_VIEW(LanguageConfig, SingleLanguageConfigData)

#undef QEL_VIEW_ENTRY_POINTS
#undef QEL_STRING_FIELD
#undef QEL_INT_FIELD
#undef QEL_ROOT_VIEW
#undef QEL_CREATE_INT_ARG
#undef QEL_CREATE_STRING_ARG

}  // namespace qel
