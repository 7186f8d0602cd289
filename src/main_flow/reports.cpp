/*
 * Turns the outcomes of loading and saving into words. The load path switches on the status and
 * hands folder, image and backing chain cases to helpers that each add one line to the run state's
 * diagnostic. The save path looks its wording up in one table by step and verdict, and both the
 * standard error line and the three screen rows draw on it, so the two agree. Variable parts are
 * first composed in bounded local buffers, which the lines take as views, so a buffer has to stay
 * alive until the line is written.
 */
#include "main_flow/reports.h"

#include <array>
#include <cerrno>
#include <csignal>

#include "texts/decimal.h"
#include "texts/main_texts.h"
#include "texts/shell_quoted.h"

namespace zaruz {
namespace {

// One way a save can fail, in the words of both the closing screen and standard
// error. A row with a fixed note says that instead of what became of the file.
struct SaveOutcome {
  // With `verdict` the key of the row; `failed` occurs under four different steps, so neither
  // field is enough alone.
  SaveStep reached;
  SaveVerdict verdict;
  ScreenText screen_reason;
  std::string_view words;
  // When true, the text of the result's system error is added after `words` and, on the screen,
  // after `screen_reason`.
  bool error_follows;
  // An empty note makes the third screen row tell the restore status instead; `fixed_tail` does
  // the same for standard error, so a row sets both or neither.
  ScreenText screen_note = {};
  std::string_view fixed_tail = {};
};

// The first row has to stay first, since outcome_of falls back on it. The size is the number of
// rows: with a larger one the array would end in empty rows.
const std::array<SaveOutcome, 10> SAVE_OUTCOMES = {{
    {SaveStep::check, SaveVerdict::changed, CHANGED_BY_ANOTHER_PROGRAM_REASON,
     "not saved: changed by another program after it was read", false},
    {SaveStep::check, SaveVerdict::failed, CHECK_FAILED_REASON, "not saved: checking it failed", true},
    {SaveStep::write, SaveVerdict::failed, WRITE_FAILED_REASON, "not saved: writing failed", true},
    {SaveStep::flush, SaveVerdict::failed, FLUSH_FAILED_REASON, "not saved: it could not be written to the disk", true},
    {SaveStep::verify, SaveVerdict::replaced, CHANGED_WHILE_SAVING_REASON,
     "not saved: changed by another program while it was being saved", false, WRITTEN_ELSEWHERE_NOTE,
     "the options went to a file that is no longer it"},
    {SaveStep::verify, SaveVerdict::resized, CHANGED_WHILE_SAVING_REASON,
     "not saved: changed by another program while it was being saved", false, LENGTH_CHANGED_NOTE,
     "another program changed its length meanwhile; nothing was put back"},
    {SaveStep::verify, SaveVerdict::overwritten, CHANGED_WHILE_SAVING_REASON,
     "not saved: changed by another program while it was being saved", false, WRITTEN_OVER_NOTE,
     "another program wrote into the options meanwhile; nothing was put back"},
    {SaveStep::verify, SaveVerdict::entry_changed, CHANGED_WHILE_SAVING_REASON,
     "not saved: changed by another program while it was being saved", false, ENTRY_CHANGED_NOTE,
     "another program changed VZ.EXE's directory entry meanwhile; nothing was put back"},
    {SaveStep::verify, SaveVerdict::chain_changed, CHANGED_WHILE_SAVING_REASON,
     "not saved: changed by another program while it was being saved", false, CHAIN_CHANGED_NOTE,
     "another program changed where VZ.EXE lies in the image meanwhile; nothing was put back"},
    {SaveStep::verify, SaveVerdict::failed, CHECK_FAILED_REASON, "not saved: checking it failed", true},
}};

// Every failed save has its row; a result without one is worded as the most
// cautious of them, a change by another program before anything was written.
const SaveOutcome& outcome_of(const SaveResult& result) {
  for (const SaveOutcome& outcome : SAVE_OUTCOMES) {
    if (outcome.reached == result.reached && outcome.verdict == result.verdict) return outcome;
  }
  // The fallback shows no system error, but its tail still follows the result: with not_restored
  // the line ends in "may be damaged".
  return SAVE_OUTCOMES[0];
}

// not_needed leaves the switch and shares the last return. Without a default label a compiler can
// warn when a new status has no case here.
ScreenText restore_note(RestoreStatus restore) {
  switch (restore) {
    case RestoreStatus::restored:
      return RESTORED_NOTE;
    case RestoreStatus::not_restored:
      return NOT_RESTORED_NOTE;
    case RestoreStatus::not_needed:
      break;
  }
  return NOTHING_WRITTEN_NOTE;
}

// The counterpart of restore_note for standard error, case for case. A change in one needs the
// same change in the other, or the screen and the line would disagree about the state of the file.
std::string_view restore_words(RestoreStatus restore) {
  switch (restore) {
    case RestoreStatus::restored:
      return "it was put back as it was before";
    case RestoreStatus::not_restored:
      return "it could not be put back as it was and may be damaged";
    case RestoreStatus::not_needed:
      break;
  }
  return "nothing was written";
}

std::uint8_t printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F ? byte : std::uint8_t{'?'}; }

// One row of 80 columns: the parts, cut at the row's end, then blanks.
void append_row(NotSavedRows& rows, ScreenText first, ScreenText second = {}) {
  // The column runs on across both parts, so the second gets only what the first left: after a
  // reason of 30 characters an error text is cut at 50.
  std::size_t column = 0;
  for (const ScreenText part : {first, second}) {
    for (std::size_t i = 0; i < part.size() && column < SCREEN_COLUMNS; ++i, ++column) {
      rows.append(static_cast<char>(printable(part[i])));
    }
  }
  // The padding makes each row exactly 80 characters long; without it the next row would start in
  // the middle of a screen line.
  for (; column < SCREEN_COLUMNS; ++column) rows.append(' ');
}

// The stop signals by the names that kill(1) takes.
std::string_view signal_name(int signal) {
  // A signal without a case, 0 included, is shown as "?", so a further stop signal needs its own
  // case to be named.
  switch (signal) {
    case SIGTERM:
      return "TERM";
    case SIGHUP:
      return "HUP";
    case SIGINT:
      return "INT";
    case SIGQUIT:
      return "QUIT";
    default:
      break;
  }
  return "?";
}

// An image fault in the program's own words: the cause, the drive it lies on and
// the field or fault that the reader names.
using ImageFaultWords = BoundedText<192>;

// Starts with the cause and adds, where they apply, the drive, the list of drives and the detail,
// in that order. The result has no target name and no final punctuation, since the callers put it
// in the middle of a line.
ImageFaultWords image_fault_words(const ImageError& error) {
  ImageFaultWords words;
  words.append(image_cause_text(error.cause));
  // Here the detail becomes part of the sentence, and the early return keeps it from being added
  // again in parentheses below. With an empty detail the ordinary path is taken.
  if (error.cause == ImageCause::no_fat_drive && !error.detail.empty()) {
    words.append(", only ");
    words.append(error.detail);
    return words;
  }
  // A drive of 0 means that there is no letter to name.
  if (error.drive != 0 && !is_inner_path_fault(error.cause)) {
    words.append(" on drive ");
    words.append(error.drive);
    words.append(':');
  }
  if (error.cause == ImageCause::no_such_drive && error.drives != 0) {
    words.append(" (the image has ");
    // Empty for the first letter found and ", " afterwards: with the bits of C and D set, the text
    // grows by " (the image has C:, D:)".
    std::string_view comma;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if ((error.drives & drive_bit(letter)) == 0) continue;
      words.append(comma);
      words.append(letter);
      words.append(':');
      comma = ", ";
    }
    words.append(')');
  }
  if (!error.detail.empty()) {
    words.append(" (");
    words.append(error.detail);
    words.append(')');
  }
  return words;
}

// A path or a word of a command that a message offers to be pasted, in the form a
// shell reads back as it is.
class ShellWord {
 public:
  // The text is quoted once, here, which is why part() hands it on with Quoting::never: a second
  // quoting would change what the shell reads.
  ShellWord(std::string_view text, ShellQuoting quoting) { append_shell_quoted(text_, text, quoting); }
  // Shortened in the middle only where the line could not hold it otherwise.
  [[nodiscard]] DiagnosticPart part() const { return {text_.view(), Quoting::never}; }

 private:
  // Large enough for the quoted form of a full TargetName. part() gives a view into this buffer,
  // so the object has to outlive the line that uses it.
  BoundedText<shell_quoted_capacity(TargetName::capacity())> text_;
};

// The last name of an inner file's path: "VZ.EXE" of "D:\VZ\VZ.EXE".
std::string_view file_name(std::string_view path) {
  // In "D:\VZ\VZ.EXE" the last backslash is at 5 of 12 characters, which leaves 12 - 5 - 1 = 6 for
  // the name. A path without a backslash is returned whole, and one that ends in a backslash gives
  // an empty name.
  const std::size_t backslash = path.rfind('\\');
  if (backslash == std::string_view::npos) return path;
  return {path.data() + backslash + 1, path.size() - backslash - 1};
}

// Writes exactly one line, with the special causes tested before the plain wording. `elsewhere` is
// read only for not_found and `sharer` only for cross_linked, so both may be empty for the other
// causes. A not_found with nothing elsewhere falls through to the plain line.
void describe_image_refused(Diagnostic& diagnostic, std::string_view target, const ImageError& error,
                            const InnerFile& sharer, const InnerFile& elsewhere) {
  const ImageFaultWords words = image_fault_words(error);
  if (error.cause == ImageCause::not_found && !elsewhere.path().empty()) {
    diagnostic.line(
        {name(target), ": ", words.view(), "; ", name(file_name(elsewhere.path())), " is at ", name(elsewhere.path())});
  } else if (error.cause == ImageCause::cross_linked) {
    // The other file may not be known by name; an empty path is then worded as "another file"
    // instead of being shown as an empty name.
    const DiagnosticPart other = sharer.path().empty() ? DiagnosticPart("another file") : name(sharer.path());
    diagnostic.line(
        {name(target), ": VZ.EXE shares clusters with ", other, "; the image is damaged (fsck.fat can repair it)"});
  } else if (error.cause == ImageCause::fat_too_large) {
    // A named local, because the line takes a view of its digits.
    const Decimal size(error.size);
    diagnostic.line({name(target), ": ", words.view(), " (", size.view(), " bytes); --show still reads it"});
  } else if (error.cause == ImageCause::read_failed) {
    // This branch alone adds the system error; for the other causes `error.error` is not shown.
    diagnostic.line({name(target), ": ", words.view(), ": ", error_text(error.error)});
  } else {
    diagnostic.line({name(target), ": ", words.view()});
  }
}

constexpr std::string_view DISK_SERVER_NAME = "qemu-nbd";
constexpr std::string_view DISK_SERVER_PACKAGE = "qemu-utils";

std::string_view role_words(NamedFileRole role) {
  switch (role) {
    case NamedFileRole::backing:
      return "backing file";
    case NamedFileRole::data_file:
      return "data file";
    case NamedFileRole::extent:
      return "extent";
  }
  return "file";
}

// The file that a chain's image names: "its backing file 'base.img'" of the top
// image, with " of 'mid.qcow2'" for one that a backing file names.
using NamedSubject = BoundedText<2 * (TARGET_PATH_CAPACITY + 16) + 64>;

// At level 0 the target itself names the file, so "its" is enough. At a deeper level the naming
// file is added: "the backing file 'base.img' of 'mid.qcow2'".
NamedSubject named_subject(const ChainRefusal& refusal, std::string_view name) {
  NamedSubject subject;
  subject.append(refusal.level == 0 ? "its " : "the ");
  subject.append(role_words(refusal.role));
  subject.append(' ');
  // The names are quoted here one by one, as the finished phrase is passed on with Quoting::never;
  // quoting it later would put the quotes around the whole phrase.
  append_quoted(subject, name, Quoting::always);
  if (refusal.level > 0) {
    subject.append(" of ");
    append_quoted(subject, refusal.named_by.view(), Quoting::always);
  }
  return subject;
}

// A fault of an image's own header: the top image's, or a backing file's, which is
// named by its path.
// A header fault of the file that `file` names.
void describe_header_fault(Diagnostic& diagnostic, const DiagnosticPart& target, const DiagnosticPart& file,
                           const ContainerError& header) {
  // A failed read is told by its system error and passes over the detail; the other causes use the
  // container's own words, with the detail in parentheses if there is one.
  if (header.cause == ContainerCause::read_failed) {
    diagnostic.line({target, ": ", file, " cannot be read: ", error_text(header.error)});
  } else if (header.detail.empty()) {
    diagnostic.line({target, ": ", file, ": ", container_cause_text(header.cause)});
  } else {
    diagnostic.line({target, ": ", file, ": ", container_cause_text(header.cause), " (", header.detail, ")"});
  }
}

// The file at fault here is the one whose header was read: the target itself at level 0, otherwise
// `named_by`. This differs from the other chain faults, where `name` is the file at fault and
// `named_by` only tells where it was named.
void describe_chain_header(Diagnostic& diagnostic, const DiagnosticPart& target, const ChainRefusal& refusal) {
  const ContainerError& header = refusal.header;
  NamedSubject what;
  if (refusal.level == 0) {
    what.append(header.cause == ContainerCause::encrypted ? "an encrypted " : "a ");
    what.append(container_format_name(refusal.format));
    what.append(" image");
  } else {
    what.append("its backing file ");
    append_quoted(what, refusal.named_by.view(), Quoting::always);
    // Completes the phrase for the shared ending below: "its backing file 'base.img' is encrypted,
    // which zaruz does not open". At level 0 the word stands before the format instead.
    if (header.cause == ContainerCause::encrypted) what.append(" is encrypted");
  }
  const DiagnosticPart shown(what.view(), Quoting::never);
  if (header.cause == ContainerCause::encrypted) {
    diagnostic.line({target, ": ", shown, ", which zaruz does not open"});
  } else {
    describe_header_fault(diagnostic, target, shown, header);
  }
}

void describe_chain_refused(Diagnostic& diagnostic, const DiagnosticPart& target, const ChainRefusal& refusal) {
  // Serves the faults of a file that an image names. The header case builds its own subject from
  // the refusal, and too_deep shows the bare name.
  const NamedSubject subject = named_subject(refusal, refusal.name.view());
  const DiagnosticPart file(subject.view(), Quoting::never);
  switch (refusal.fault) {
    // A refusal without a fault is worded like a header fault, so it still gets a line.
    case ChainFault::none:
    case ChainFault::header:
      describe_chain_header(diagnostic, target, refusal);
      break;
    case ChainFault::not_local:
      diagnostic.line({target, ": ", file, " is not a local file"});
      break;
    case ChainFault::not_regular:
      diagnostic.line({target, ": ", file, " is not a regular file"});
      break;
    case ChainFault::not_opened:
      diagnostic.line({target, ": ", file, " cannot be opened: ", error_text(refusal.error)});
      break;
    // The error is supplied here, and `refusal.error` is not read for this fault.
    case ChainFault::path_too_long:
      diagnostic.line({target, ": ", file, ": ", error_text(ENAMETOOLONG)});
      break;
    // Unlike the header case above, the faulty header belongs to the named file itself, so the
    // subject built from `name` fits.
    case ChainFault::extent_header:
      describe_header_fault(diagnostic, target, file, refusal.header);
      break;
    case ChainFault::unknown_format:
      diagnostic.line({target, ": ", file, " is in the format ", DiagnosticPart(refusal.driver.view(), Quoting::always),
                       ", which zaruz does not open"});
      break;
    case ChainFault::too_deep: {
      const Decimal most(MAX_BACKING_LEVELS);
      NamedSubject past;
      append_quoted(past, refusal.name.view(), Quoting::always);
      diagnostic.line({target, ": its backing chain is deeper than ", most.view(), " files, at ",
                       DiagnosticPart(past.view(), Quoting::never)});
      break;
    }
  }
}

// A list cut at `shown` of `total` items says how many it leaves out.
template <typename List>
void append_how_many_more(List& list, std::size_t total, std::size_t shown) {
  // Also guards the unsigned subtraction below, which would wrap if fewer were found than shown.
  // With 9 found and 4 shown the list ends in " and 5 more".
  if (total <= shown) return;
  list.append(" and ");
  list.append_number(total - shown);
  list.append(" more");
}

// The files found, as the image spells them, and how to name one.
void describe_several_in_image(Diagnostic& diagnostic, std::string_view target, const InnerFiles& findings) {
  // Each match has room for a full path and its ", ". Of the last 32 characters, " and " and "
  // more" take 10, which leaves 22 for the digits of the count.
  BoundedText<MAX_MATCHES*(DOS_PATH_CAPACITY + 2) + 32> list;
  for (std::size_t i = 0; i < findings.count; ++i) {
    if (i > 0) list.append(", ");
    list.append(findings.files[i].path());
  }
  append_how_many_more(list, findings.total, findings.count);
  TargetName example;
  // Puts together an argument that can be pasted: "disk.img" and "D:\VZ\VZ.EXE" give
  // "disk.img::D:\VZ\VZ.EXE", with the first file found as the example.
  example.append(target);
  example.append("::");
  if (findings.count > 0) example.append(findings.files[0].path());
  // Quoted even if the path looks plain, because a shell would otherwise take the backslashes as
  // escapes and drop them.
  const ShellWord hint(example.view(), ShellQuoting::always);
  diagnostic.line(
      {name(target), " holds more than one VZ.EXE: ", name(list.view()), "; name one, as in ", hint.part()});
}

// The files found below a folder, in byte order, each as a name is shown.
void describe_several_in_folder(Diagnostic& diagnostic, const DiagnosticPart& folder, const FolderFindings& findings) {
  // Each path shortened to its share of a line, so that the list always fits one.
  constexpr std::size_t EACH = Diagnostic::LINE_CAPACITY / (2 * MAX_MATCHES);
  // At MAX_MATCHES names of EACH characters the names fill no more than half a line. The 2 is for
  // the ", " and the 32 for the count of those left out.
  BoundedText<MAX_MATCHES*(EACH + 2) + 32> list;
  for (std::size_t i = 0; i < findings.count; ++i) {
    if (i > 0) list.append(", ");
    // Each path is quoted by itself, so the list goes into the line below with Quoting::never.
    append_quoted(list, findings.paths[i].view(), Quoting::when_needed, EACH);
  }
  append_how_many_more(list, findings.total, findings.count);
  diagnostic.line({folder, " holds more than one VZ.EXE: ", DiagnosticPart(list.view(), Quoting::never), "; name one"});
}

}  // namespace

// Can be called once the target is closed, as load_block does, so the store has to keep the path
// beyond close_target.
void describe_options_not_found(RunState& state) {
  const Decimal window(WINDOW_SIZE);
  state.diagnostic.line({name(state.store.target_path()), ": no options data in its first ", window.view(), " bytes"});
}

void warn_of_failed_close(RunState& state, const SaveResult& saved) {
  // An error of 0 means that the close went well, so callers need no check of their own before the
  // call.
  if (saved.close_error == 0) return;
  state.diagnostic.line({"closing ", name(state.store.target_path()), " failed: ", error_text(saved.close_error)});
}

void describe_load_failure(RunState& state, const LoadResult& load, const char* path) {
  const DiagnosticPart target = name(state.store.target_path());
  // `given` is what the user asked for and `target` is the path that the store settled on. The
  // folder cases use `given`, since the search ended without a single file. A null path stands for
  // the current folder.
  const DiagnosticPart given = path == nullptr ? DiagnosticPart("the current folder") : name(path);
  Diagnostic& diagnostic = state.diagnostic;
  switch (load.status) {
    // Nothing to tell, so the diagnostic stays as it is.
    case LoadStatus::loaded:
      break;
    case LoadStatus::not_opened:
      diagnostic.line({target, ": ", error_text(load.error)});
      break;
    case LoadStatus::no_file_in_folder:
      diagnostic.line({"no vz.exe in ", given});
      break;
    case LoadStatus::several_in_folder:
      describe_several_in_folder(diagnostic, given, state.store.folder_findings());
      break;
    case LoadStatus::search_stopped: {
      const Decimal most(FOLDER_SEARCH_ENTRIES);
      diagnostic.line({given, ": more than ", most.view(), " entries below it; the search for vz.exe stopped there"});
      break;
    }
    case LoadStatus::folder_not_read:
      diagnostic.line({given, ": the folder cannot be read: ", error_text(load.error)});
      break;
    case LoadStatus::not_regular:
      diagnostic.line({target, ": not a regular file"});
      break;
    case LoadStatus::read_only:
      // EROFS points to the medium or its file system and gets advice for the device; with another
      // error the mark lies on the file.
      if (load.error == EROFS) {
        diagnostic.line({target, ": write-protected (the card's lock switch, or blockdev --setrw)"});
      } else {
        diagnostic.line({target, ": marked read-only"});
      }
      break;
    case LoadStatus::read_only_in_image:
      diagnostic.line({target, ": marked read-only in the image (attrib -r)"});
      break;
    case LoadStatus::in_use:
      // EBUSY adds the hint at a mount; other errors name only another program.
      if (load.error == EBUSY) {
        diagnostic.line({target, ": in use by another program (mounted, or held by another program)"});
      } else {
        diagnostic.line({target, ": in use by another program"});
      }
      break;
    case LoadStatus::device_not_permitted:
      diagnostic.line({target, ": ", error_text(load.error), " (a disk needs root or the disk group)"});
      break;
    case LoadStatus::path_too_long:
      // Shows the path as it was given, not the store's, and supplies the error itself without
      // reading `load.error`.
      diagnostic.line({name(path == nullptr ? "" : path), ": ", error_text(ENAMETOOLONG)});
      break;
    case LoadStatus::not_in_image:
      diagnostic.line({target, ": no VZ.EXE in this disk image"});
      break;
    case LoadStatus::several_in_image:
      describe_several_in_image(diagnostic, state.store.target_path(), state.store.image_findings());
      break;
    case LoadStatus::image_refused:
      describe_image_refused(diagnostic, state.store.target_path(), load.image, state.store.sharer(),
                             state.store.elsewhere());
      break;
    case LoadStatus::chain_refused:
      // The store holds the details of the refusal; if it has none, no line is added.
      if (const ChainRefusal* refusal = state.store.chain_refusal(); refusal != nullptr)
        describe_chain_refused(diagnostic, target, *refusal);
      break;
    case LoadStatus::server_missing: {
      const ContainerFormat format = state.store.container_format();
      diagnostic.line({target, ": a ", container_format_name(format), " image; opening it needs ", DISK_SERVER_NAME,
                       " (Debian package ", DISK_SERVER_PACKAGE, ")"});
      break;
    }
    case LoadStatus::server_failed: {
      // The server's own message is preferred, as it tells more than an error number; only when it
      // said nothing does the system error stand in.
      const std::string_view said = state.store.server_message();
      const DiagnosticPart why =
          said.empty() ? DiagnosticPart(error_text(load.error)) : DiagnosticPart(said, Quoting::never);
      diagnostic.line({target, ": ", DISK_SERVER_NAME, " could not open it: ", why});
      break;
    }
  }
}

// Puts the line together from the target, the reason, the system error if the row asks for one,
// and the tail. A failed flush that was undone reads "not saved: it could not be written to the
// disk", then the error text, then "it was put back as it was before".
void describe_not_saved(RunState& state, const SaveResult& result) {
  const SaveOutcome& outcome = outcome_of(result);
  const DiagnosticPart target = name(state.store.target_path());
  // A fixed tail takes precedence over the restore status, which is then not told.
  const std::string_view tail = outcome.fixed_tail.empty() ? restore_words(result.restore) : outcome.fixed_tail;
  if (outcome.error_follows) {
    state.diagnostic.line({target, ": ", outcome.words, ": ", error_text(result.error), "; ", tail});
  } else {
    state.diagnostic.line({target, ": ", outcome.words, "; ", tail});
  }
}

// Builds the title, the reason and the note, in this order. Each append_row adds exactly 80
// characters, so the three fill the 240 of NotSavedRows; a fourth row would need a larger type.
NotSavedRows not_saved_rows(const SaveResult& result) {
  const SaveOutcome& outcome = outcome_of(result);
  NotSavedRows rows;
  append_row(rows, NOT_SAVED_TITLE);
  if (outcome.error_follows) {
    append_row(rows, outcome.screen_reason, as_bytes(error_text(result.error)));
  } else {
    append_row(rows, outcome.screen_reason);
  }
  append_row(rows, outcome.screen_note.empty() ? restore_note(result.restore) : outcome.screen_note);
  return rows;
}

// Reads the signal from the run state, so it belongs after save_with_stop_signals_held and only
// when that left a signal other than 0.
void describe_signal_during_save(RunState& state, bool saved) {
  state.diagnostic.line({"signal ", signal_name(state.signal_during_save), " came during the save; ",
                         saved ? "the save was finished first" : "the options were NOT saved"});
}

// Takes the signal as an argument, because signal_during_save is set only by a save. The wording
// holds only if no save has begun.
void describe_ended_by_signal(RunState& state, int signal) {
  state.diagnostic.line({"ended by signal ", signal_name(signal), "; nothing was written"});
}

}  // namespace zaruz
