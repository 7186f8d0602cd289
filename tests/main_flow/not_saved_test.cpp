/*
 * Makes a save go wrong at a chosen moment and checks what the user is told and what is left on
 * the disk. The moment is set by hooks on the file calls: one on pwrite or stat fails before
 * anything is written, one on fsync acts when the new options are already in the file. The first
 * test reads the closing screen, the second the diagnostic text of --set, and the third covers a
 * failing close, which still counts as saved.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "main_flow/menu_mode.h"
#include "scripted_run.h"

namespace zaruz {
namespace {

using testing::row_text;
using testing::ScriptedRun;
namespace keys = testing::keys;

TEST(NotSaved, AFailedSaveSaysSoWithTheReasonAndEndsWithStatus4) {
  struct Case {
    const char* name;
    // Called between start-up and ENTER. A case that changes the file must also bring run.original
    // up to date, because the loop ends by comparing the file with it.
    void (*inject)(ScriptedRun& run);
    const char* reason;
    const char* note;
  };
  const Case cases[] = {
      {"write fails",
       [](ScriptedRun& run) {
         run.files.on_pwrite = [](int, const void*, std::size_t, off_t) { return testing::fail_with(EIO); };
       },
       "Writing VZ.EXE failed: Input/output error", "Nothing was written to VZ.EXE."},
      {"disk full",
       [](ScriptedRun& run) {
         run.files.on_pwrite = [](int, const void*, std::size_t, off_t) { return testing::fail_with(ENOSPC); };
       },
       "Writing VZ.EXE failed: No space left on device", "Nothing was written to VZ.EXE."},
      {"fsync fails once",
       [](ScriptedRun& run) {
         // The counter lives in the lambda, hence mutable. Only the first fsync fails; later ones
         // are real, so putting the old options back can succeed and the file ends up equal to the
         // original.
         run.files.on_fsync = [&run, calls = 0](int fd) mutable {
           return ++calls == 1 ? static_cast<int>(testing::fail_with(EIO)) : run.files.real.fsync(fd);
         };
       },
       "VZ.EXE could not be written to the disk: Input/output error", "VZ.EXE was put back as it was before."},
      {"the check cannot look at the file",
       [](ScriptedRun& run) {
         run.files.on_stat = [](const char*, struct stat*) { return static_cast<int>(testing::fail_with(EACCES)); };
       },
       "Checking VZ.EXE failed: Permission denied", "Nothing was written to VZ.EXE."},
      {"replaced while it was being saved",
       [](ScriptedRun& run) {
         // By now the options are in the old file. The rename makes the name lead to a new file
         // with the original bytes, so the comparison at the end finds those and would notice
         // options written into the replacement.
         run.files.on_fsync = [&run](int fd) {
           const int result = run.files.real.fsync(fd);
           run.dir.write("replacement", run.original);
           std::rename("replacement", "vz.exe");
           return result;
         };
       },
       "VZ.EXE was changed by another program while it was being saved.",
       "The options went to a file that is no longer VZ.EXE; nothing was put back."},
      {"cut short while it was being saved",
       [](ScriptedRun& run) {
         run.files.on_fsync = [&run](int fd) {
           const int result = run.files.real.fsync(fd);
           ::truncate("vz.exe", 1000);
           // Taken after the cut, so the final comparison proves that the store left the shortened
           // file alone and did not write the old options back into it.
           run.original = run.target();
           return result;
         };
       },
       "VZ.EXE was changed by another program while it was being saved.",
       "Another program changed the length of VZ.EXE meanwhile; nothing was put back."},
      {"written into while it was being saved",
       [](ScriptedRun& run) {
         run.files.on_fsync = [&run](int fd) {
           const int result = run.files.real.fsync(fd);
           FILE* file = std::fopen("vz.exe", "r+b");
           std::fseek(file, fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + SORT_METHOD.offset, SEEK_SET);
           // Changes one byte in place, in the same file and at the same length, so only the
           // content of the options can give it away. The 2 differs from the 5 that the save has
           // just written there.
           std::fputc(2, file);
           std::fclose(file);
           run.original = run.target();
           return result;
         };
       },
       "VZ.EXE was changed by another program while it was being saved.",
       "Another program wrote into the options meanwhile; nothing was put back."},
      {"changed by another program",
       [](ScriptedRun& run) {
         run.files.on_pwrite = nullptr;
         FILE* file = std::fopen("vz.exe", "r+b");
         // Hits the first byte of the file, which lies before the options block, so a check that
         // looked at the block alone would miss it.
         std::fputc('#', file);
         std::fclose(file);
         run.original[0] = '#';
       },
       "VZ.EXE was changed by another program after it was read.", "Nothing was written to VZ.EXE."},
  };
  for (const Case& c : cases) {
    ScriptedRun run;
    // The change happens while the menu is up, before ENTER.
    run.platform.type({keys::G});
    ASSERT_EQ(start_up(*run.state, nullptr), StartUp::ready) << c.name;
    run.state->store.options_block().store(SORT_METHOD, 5);
    // Must come after start_up: a change made earlier would be loaded as the file's own content
    // and not count as foreign. The 5 stored just before makes the block differ from the file, so
    // that ENTER has something to save.
    c.inject(run);
    run.platform.type({keys::ENTER});
    EXPECT_EQ(finish_run(*run.state, run_menu(*run.state)), EXIT_NOT_SAVED) << c.name;
    const TextScreen& screen = run.screen();
    EXPECT_EQ(row_text(screen, 11), "                     - YOUR OPTIONS WERE NOT SAVED -") << c.name;
    EXPECT_EQ(row_text(screen, 12), c.reason) << c.name;
    EXPECT_EQ(row_text(screen, 13), c.note) << c.name;
    EXPECT_EQ(row_text(screen, 10), "") << c.name;
    EXPECT_EQ(run.platform.frames().back().cursor_row, 24) << c.name;
    EXPECT_EQ(run.target(), run.original) << c.name;
  }
}

// --set says the same as the closing screen, in its own words.
TEST(NotSaved, SetSaysWhatTheCheckAfterTheDiskFound) {
  struct Case {
    const char* name;
    void (*act)();
    const char* err;
  };
  const Case cases[] = {
      {"replaced", [] { std::rename("replacement", "vz.exe"); },
       "zaruz: vz.exe: not saved: changed by another program while it was being saved; the options went to a file "
       "that is no longer it\n"},
      {"cut short", [] { ::truncate("vz.exe", 1000); },
       "zaruz: vz.exe: not saved: changed by another program while it was being saved; another program changed its "
       "length meanwhile; nothing was put back\n"},
      {"written into",
       [] {
         FILE* file = std::fopen("vz.exe", "r+b");
         std::fseek(file, fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + SORT_METHOD.offset, SEEK_SET);
         // The byte has to differ from what sort=extension stores, or there would be no foreign
         // change to find.
         std::fputc(2, file);
         std::fclose(file);
       },
       "zaruz: vz.exe: not saved: changed by another program while it was being saved; another program wrote into "
       "the options meanwhile; nothing was put back\n"},
  };
  for (const Case& c : cases) {
    ScriptedRun run;
    // Made before the run, so that the act which needs it only has to rename it; the other two
    // leave it unused.
    run.dir.write("replacement", run.original);
    run.files.on_fsync = [&run, act = c.act](int fd) {
      const int result = run.files.real.fsync(fd);
      act();
      return result;
    };
    std::string set = "--set";
    std::string sort = "sort=extension";
    // The list starts with the first option, without a program name. It points into the two
    // strings, which therefore have to outlive the call.
    char* arguments[] = {set.data(), sort.data()};
    EXPECT_EQ(run_program(*run.state, arguments), EXIT_NOT_SAVED) << c.name;
    EXPECT_EQ(run.state->diagnostic.text(), c.err) << c.name;
  }
}

TEST(NotSaved, AFailingCloseAfterTheOptionsReachedTheDiskIsASaveWithAWarning) {
  ScriptedRun run;
  run.files.on_close = [&run](int fd) {
    // The descriptor is really closed before the error is reported, so the case leaves none open.
    run.files.real.close(fd);
    return static_cast<int>(testing::fail_with(EIO));
  };
  EXPECT_EQ(run.run({keys::D, keys::B, keys::ENTER}), EXIT_DONE);
  EXPECT_EQ(row_text(run.screen(), 11), "                       - CHOICE OF OPTIONS COMPLETED -");
  EXPECT_EQ(run.state->diagnostic.text(), "zaruz: closing vz.exe failed: Input/output error\n");
  EXPECT_EQ(run.block_byte_on_disk(NOVICE_MENU.offset), 0x00);
}

}  // namespace
}  // namespace zaruz
