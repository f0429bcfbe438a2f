// The log entries whose text or severity this module chose itself, where the behaviour it keeps
// to leaves them open: one table, from which docs/log-messages.md is generated (the test
// plugin_log_choices_test fails when the committed file differs; VEXA_WRITE_DOCS=1 rewrites it).
// The code writes the texts of the linked rows from here (LogChoice::text), so the document
// cannot drift from what is logged.
#pragma once

#include <string_view>

namespace qorel::log_choices {

// The document's opening paragraph.
inline constexpr std::string_view kIntro =
    "Every entry goes through the log message builder (numbers as \"0x\" and lowercase hexadecimal\n"
    "digits, zero as \"0\", a signed result code as its unsigned 32-bit bits). This page lists the\n"
    "entries whose text or severity the behaviour description leaves open, with the choice made and\n"
    "why. Module \"Plugin QOREL\" throughout.\n\n"
    "Generated from the plug-in's table `src/framework/pluggable/plugEngineQOREL/QOREL_LogChoices.h`,\n"
    "whose texts the code writes; the test `plugin_log_choices_test` fails when this file differs\n"
    "(`VEXA_WRITE_DOCS=1 build/default/bin/plugin_log_choices_test` rewrites it).";

// One row of the table, filled by position at compile time. The first five fields share one type,
// so swapping two of them still compiles and puts the strings in the wrong columns. The views own
// nothing; every row points them at string literals, which live as long as the program. A new row
// reaches the list of all rows only when its address is also added to kAll, at the place where it
// is to appear.
struct LogChoice {
  // Holds one of the kSection titles below. In kAll the rows of one section stand together, and a
  // new row has to keep to that grouping.
  std::string_view section;   // the document's section
  std::string_view where;     // where the entry is written (Markdown)
  // Kept as text and not as a number because a row must also be able to say that nothing is
  // logged, or that severities do not apply.
  std::string_view severity;  // "2", "3", "5", "—" (no entry), or empty in the engine log section
  // Carries backticks, placeholders and remarks, so it is not the logged text. Nothing in this
  // header ties it to the text field: rewording one means rewording the other by hand.
  std::string_view shown;     // the text as the document shows it (Markdown)
  // A reason may lean on the row before it, as kRow6 does with "likewise", so check the neighbours
  // before moving a row.
  std::string_view why;
  // Last and defaulted, so that rows without a fixed text can leave it out; they then hold an
  // empty view. Where a value follows, the text stops right before it, including any trailing
  // space: "Initialize fail:" plus the code gives "Initialize fail:0xe0250005".
  std::u16string_view text = {};  // the text the code writes, for the rows it writes as given here
};

// The titles are shared constants, so that all rows of a section carry exactly the same string.
inline constexpr std::string_view kSection0 = "Entry points (source file `VEXA_QorelCoreHelp`)";
inline constexpr std::string_view kSection1 = "Interface object (source file `QOREL_Interface`)";
inline constexpr std::string_view kSection2 = "Engine object (source file `QOREL_Implementation`)";
inline constexpr std::string_view kSection3 = "Feedback (source file `QOREL_Implementation`)";
// Rows of this section leave the severity empty: they describe how a line of the engine's own log
// file is formed, not an entry of the host log.
inline constexpr std::string_view kSection4 = "Engine log file \"QOREL.log\" (not the host log)";

// The text ends in a colon without a space and the code follows at once, so a result of 0xe02500ff
// would read "VEXA error code:0xe02500ff".
inline constexpr LogChoice kUnregisterCommandsError{
    kSection0,
    "`Plugin_Interface_PreUninitialize`, command unregistration failed",
    "5",
    "`Unregister commands error. VEXA error code:` + result",
    "the neighbour of \"Register commands error.\" in the start-up, with the code as \"Uninitialize error. "
    "VEXA error code:\" carries it",
    u"Unregister commands error. VEXA error code:"};
// A complete text: unlike the row above, this entry carries no result code.
inline constexpr LogChoice kUnregisterEventFailed{
    kSection0,
    "`Plugin_Interface_PreUninitialize`, event unregistration failed",
    "5",
    "`unregister event failed!!`",
    "mirrors \"register event failed!!\" of the start-up",
    u"unregister event failed!!"};
// Records the absence of an entry, so it has no text. Rows without a text are named by their
// zero-based position in kAll (this one is kAll[2]); inserting a row in the middle shifts the
// positions behind the later names.
inline constexpr LogChoice kRow2{kSection0,
                                 "`Plugin_Interface_PostInitialize`, `IniEngine` or `RegiCommands` failed",
                                 "—", "no exit trace after the error entry",
                                 "as for a failed client GUID, where the exit trace is left out as well: the "
                                 "start-up ends at the first failed step"};
// Only the opening words are held here, with the trailing space that separates them from the name
// that follows. kRow8 and kRow16 show the same opening words without a text of their own, so a new
// wording here has to be carried into their shown strings too.
inline constexpr LogChoice kUnexpectedException{
    kSection0,
    "any export, an exception other than `std::bad_alloc` (the exception guard, `QOREL_Guard.h`)",
    "5",
    "`Unexpected exception in Plugin_Interface_<name>: ` + the exception's `what()`; without the colon and "
    "text for an exception that is not a `std::exception`",
    "one entry names the export and the cause; the export answers 0xe02500ff (`kResultUnexpectedException`), "
    "null, 10007 or nothing; the work cut short writes no exit trace. `std::bad_alloc` answers 0xe0190016 "
    "and writes no entry, since writing one needs memory",
    u"Unexpected exception in "};
// The number goes through the builder's hexadecimal form: 16 calls still running read as "0x10",
// not "16".
inline constexpr LogChoice kCallsStillRunning{
    kSection0,
    "`Plugin_Interface_Uninitialize`, host calls still running when the wait for them ran out",
    "5",
    "`Uninitialize waits for host calls still running:` + their number",
    "the host learns why nothing was stopped; the answer is 0xe02500fe (`kResultCallsStillRunning`), the "
    "exit trace follows, and a later call tries again",
    u"Uninitialize waits for host calls still running:"};
// Stands for two entries, the one on the way in and the one on the way out, so no single text is
// held.
inline constexpr LogChoice kRow5{
    kSection1, "constructor", "2",
    "`==> IQORELInterface::IQORELInterface,` and `<== IQORELInterface::IQORELInterface,`",
    "trace entries carry the qualified member name; a constructor's is the class name twice"};
inline constexpr LogChoice kRow6{
    kSection1, "destructor", "2",
    "`==> IQORELInterface::~IQORELInterface,` and `<== IQORELInterface::~IQORELInterface,`", "likewise"};
// The shown string includes the code for the missing engine object, but the text stops before it,
// because other failures of the same step append their own code to the same words.
inline constexpr LogChoice kInitializeFailed{kSection1,
                                             "`Initialize` without an engine object",
                                             "5",
                                             "`Initialize fail:0xe0250005`",
                                             "the entry of every failed `Initialize`; the code is the one "
                                             "the other lifecycle members answer without an engine object",
                                             u"Initialize fail:"};
// The guard's codes have the top bit set, so as int32_t they are negative (0xe02500ff is
// -534445825). That is why a step cut short by an exception counts as failed wherever a caller
// tests for a negative result.
inline constexpr LogChoice kRow8{
    kSection1, "any member, an exception other than `std::bad_alloc` (the exception guard)", "5",
    "`Unexpected exception in IQORELInterface::<member>: ` + the exception's `what()` (no colon and text for "
    "one that is not a `std::exception`)",
    "as for the exports; the member answers 0xe02500ff (`GetModuleID`, `GetInterfaceID` 0, "
    "`GetModuleVersion` nothing) and writes no exit trace; a lifecycle step cut short is a failed step to "
    "its caller (a failed `Initialize` destroys the instance, a failed `UnInitialize` is logged as "
    "`Uninitialize error. VEXA error code:0xe02500ff`)"};
// Two entries in a fixed order; the text is the first one only, and the exit trace with its code
// is separate.
inline constexpr LogChoice kEnterSystemConfigChange{
    kSection1,
    "`CallFunc`, event delivery of the system configuration change without an engine object",
    "2",
    "`Enter system configuration change.`, then the exit trace with `nRet=0xe0ff0005`",
    "the engine object always exists while commands are served; should its allocation have failed, the event "
    "is answered as the other commands without one (0xE0FF0005) and nothing is called",
    u"Enter system configuration change."};
inline constexpr LogChoice kRow10{
    kSection2, "`RegisterHostCommands`, `UnregisterHostCommands`", "2",
    "`==> CEngineQOREL::RegisterHostCommands,` / `<== CEngineQOREL::RegisterHostCommands,` (and the same for "
    "`UnregisterHostCommands`)",
    "every operation of the engine object writes an entry and an exit trace with its full name"};
// The trailing space belongs to the text, since the path is appended directly; trimming it would
// run the two together.
inline constexpr LogChoice kPreLoadCheckFailed{
    kSection2,
    "`Initialize`, the engine file failed the pre-load check",
    "5",
    "`The engine library failed the pre-load check: ` + the library path",
    "the anti-tamper step's refusal must be told apart from a file that is merely missing, which writes only "
    "the exit trace (`iRet = 0xe0250003` in both cases); a missing file writes no such entry",
    u"The engine library failed the pre-load check: "};
inline constexpr LogChoice kRow12{
    kSection2, "`CleanLib`", "2", "`==> CEngineQOREL::CleanLib,` / `<== CEngineQOREL::CleanLib,`",
    "`CleanLib` traces itself wherever it runs (a missing entry point, the end of `Uninitialize`); a file "
    "refused by the pre-load check is never loaded, so nothing is released then"};
inline constexpr LogChoice kRow13{
    kSection2, "`Uninitialize` of an object already shut down", "2",
    "`==> CEngineQOREL::Uninitialize,` / `<== CEngineQOREL::Uninitialize,` only",
    "answered as for an object that was never ready (0xe025000f): the released library is not called again"};
inline constexpr LogChoice kRow14{
    kSection2, "destructor of an object never shut down", "—", "none",
    "the destructor writes no entry, also when it stops the engine and releases the library"};
inline constexpr LogChoice kRow15{
    kSection2,
    "`ReadEngineConfig`, `OnSystemConfigChange`, the four store operations, `ApplyStoredContextConfig`", "—",
    "no entry or exit trace",
    "they are inner steps of start-up, of the notification and of the context operations, whose own traces "
    "frame them; only their failures are logged"};
// Listed under the engine object and not under the engine log file, because this entry goes to the
// host log even though the failing callback serves the engine's logging.
inline constexpr LogChoice kRow16{
    kSection2,
    "`EngineLogSink`, `EngineLogFilter`, an exception other than `std::bad_alloc` (the exception guard)", "5",
    "`Unexpected exception in EngineLogSink: ` (or `EngineLogFilter: `) + the exception's `what()`",
    "the engine never learns of it (the sink answers 0 and drops the message, the filter answers 0, not "
    "wanted), so the host log is where it shows; `std::bad_alloc` writes no entry"};
// The same code 0xe0ff0007 also answers the cases of kRow20, kRequestWithoutSchemaId and kRow23.
// Of these four only kRequestWithoutSchemaId writes an entry, so for the others the code alone
// does not tell the cause.
inline constexpr LogChoice kRow17{
    kSection2, "`ApplyStoredContextConfig` for a product without a record in the context table", "—",
    "none; the answer is 0xe0ff0007",
    "nothing is queried and no option is given: a missing record would otherwise send every stored option to "
    "a null context"};
// The only row with severity 3: the stop continues, so this is a notice and not an error. 1000
// rounds of 10 ms make a wait of about 10 seconds at the least. The count is printed in
// hexadecimal, so 10 open handles read as "0xa".
inline constexpr LogChoice kStopGoesOnWithOpenHandles{
    kSection2,
    "`CtxStopService`, feedback handles still open after 1000 rounds of 10 ms",
    "3",
    "`Stop service goes on with open feedback handles:` + the count",
    "the wait is bounded as the shutdown's; the stop then goes on (the client asked for it, and a stopping "
    "state no later stop could leave helps nobody), and the notice says why a handle may meet a stopped "
    "service",
    u"Stop service goes on with open feedback handles:"};
inline constexpr LogChoice kRow19{
    kSection2, "`AllocContext`, a product ID unfit for a folder name (also one without a NUL in its field)",
    "—", "none; the answer is 0xe0250002", "nothing was tried: no folder, no engine call"};
// The engine context is allocated before the insertion is tried, so the thread that loses holds
// one that no table entry refers to; without giving it back it would leak.
inline constexpr LogChoice kRow20{kSection2, "`AllocContext`, the insertion lost the race for a new product",
                                  "—", "none; the answer is 0xe0ff0007",
                                  "the engine context allocated for it is given back with `KV_FB_freeCtx`"};
// Complete as it stands: no engine result and no handle state follow, because the refusal comes
// before the engine is asked for anything.
inline constexpr LogChoice kRequestWithoutSchemaId{
    kSection3,
    "`PrepareHandle`, a request without a schema ID text (null `pszSchemaId`)",
    "5",
    "`Feedback request without schema ID, no handle created.`",
    "the schema ID property cannot be formed; the request is refused with 0xe0ff0007 before the engine is "
    "asked for a handle, so nothing has to be given back",
    u"Feedback request without schema ID, no handle created."};
// The text ends before the comma; the error code and the handle part shown above it are appended
// to it. An error code of "0" here does not mean success: it marks a dump kind that was refused
// without an engine result.
inline constexpr LogChoice kAddMemoryDumpError{
    kSection3,
    "`AddFeedbackMemoryDump`, dump kind not 0 or `KV_FB_addFbMemoryDump` refused, with a handle in the "
    "record",
    "5",
    "`Add feedback memory dump error, QOREL error code: ` + the engine result (0 for a refused kind) + "
    "`kvfbHandle = 1` (the entry of the handle's release)",
    "a failed dump gives its handle back as every other failed add does, so no stop or shutdown waits for "
    "it; a kind that is refused anyway gets no handle at all when the record has none",
    u"Add feedback memory dump error"};
// Limited to these four IDs because 39106 accepts a version-1 record by first copying it into a
// local version-2 record, which does have the field.
inline constexpr LogChoice kRow23{
    kSection3, "`IQORELInterface::CallFunc`, IDs 39108 to 39111 with a version-1 record", "—",
    "none; the answer is 0xe0ff0007",
    "these rows read and write `pvHandle`, which lies past the 64 bytes of a version-1 record"};
// The smaller of the two sizes counts: with a block of 100 bytes, a size item of 150 becomes 100,
// while one of 80 stays 80.
inline constexpr LogChoice kRow24{
    kSection3, "`PrepareClientFeedbackData`, the size item (133999) larger than the data block (133998)", "—",
    "none; the size is cut to the block",
    "the engine is never handed a size beyond the bytes that were read"};
// The five names belong to levels 0 to 4, so a level of 5 or -1 has no name to look up.
inline constexpr LogChoice kRow25{
    kSection4, "a level outside 0 to 4", "", "`UNKNOWN` in place of the level name",
    "a fixed placeholder: the line keeps its form and the five names are never read beyond"};
inline constexpr LogChoice kRow26{kSection4, "a null tag, source file or function text", "", "`(null)`",
                                  "as the C runtime and the project's own formatting print a null text"};
// In printf-style formatting a negative precision counts as no precision at all, so a length of -1
// would print up to the first NUL instead of printing nothing.
inline constexpr LogChoice kRow27{kSection4, "a negative message length, or a null message", "",
                                  "nothing between `, ` and ` [`",
                                  "taken as an empty message: a negative precision would otherwise read up "
                                  "to a NUL the engine never promised"};
// A stream in text mode on Windows writes a carriage return before each line feed, which would
// double the one already in the line. The backslashes are doubled in the literal so that the
// document shows the escapes instead of real line breaks.
inline constexpr LogChoice kRow28{
    kSection4, "line end", "", "carriage return and line feed on every system",
    "the file is appended to in binary mode, so no system turns the `\\r\\n` of the line into `\\r\\r\\n`"};

// Every row, in the document's order.
inline constexpr const LogChoice* kAll[] = {&kUnregisterCommandsError,
                                            &kUnregisterEventFailed,
                                            &kRow2,
                                            &kUnexpectedException,
                                            &kCallsStillRunning,
                                            &kRow5,
                                            &kRow6,
                                            &kInitializeFailed,
                                            &kRow8,
                                            &kEnterSystemConfigChange,
                                            &kRow10,
                                            &kPreLoadCheckFailed,
                                            &kRow12,
                                            &kRow13,
                                            &kRow14,
                                            &kRow15,
                                            &kRow16,
                                            &kRow17,
                                            &kStopGoesOnWithOpenHandles,
                                            &kRow19,
                                            &kRow20,
                                            &kRequestWithoutSchemaId,
                                            &kAddMemoryDumpError,
                                            &kRow23,
                                            &kRow24,
                                            &kRow25,
                                            &kRow26,
                                            &kRow27,
                                            &kRow28};

}  // namespace qorel::log_choices
