#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>

#include "scripted_run.h"

namespace zaruz {
namespace {

using testing::row_text;
using testing::ScriptedRun;
namespace keys = testing::keys;

TEST(NotSaved, AFailedSaveSaysSoWithTheReasonAndEndsWithStatus4) {
  struct Case {
    const char* name;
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
         run.files.on_fsync = [&run, calls = 0](int fd) mutable {
           return ++calls == 1 ? static_cast<int>(testing::fail_with(EIO)) : run.files.real.fsync(fd);
         };
       },
       "VZ.EXE could not be written to the disk: Input/output error", "VZ.EXE was put back as it was before."},
      {"close fails after the bytes reached the disk",
       [](ScriptedRun& run) {
         run.files.on_close = [&run](int fd) {
           run.files.real.close(fd);
           return static_cast<int>(testing::fail_with(EIO));
         };
         run.original[fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE + SORT_METHOD.offset] = 5;
       },
       "Closing VZ.EXE failed: Input/output error",
       "The new options reached the disk, but VZ.EXE may not have been closed cleanly."},
      {"changed by another program",
       [](ScriptedRun& run) {
         run.files.on_pwrite = nullptr;
         FILE* file = std::fopen("vz.exe", "r+b");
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
    ASSERT_EQ(start_up(*run.state), StartUp::ready) << c.name;
    run.state->store.options_block().store(SORT_METHOD, 5);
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

}  // namespace
}  // namespace zaruz
