// The real program against targets and events that must never cost the user data:
// bad targets, faults at save, other writers, a second instance, stop signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using testing::TargetDir;

// Runs the real program against targets it must refuse and against events that hit it between
// start and save, and checks what the user is told as well as what became of the file. Most tests
// take a FileState before the run, wait for the program to end, and compare it with a second one.
// Faults inside a save are injected by strace, which wraps the program. The expected endings are
// status 2 for a target that is not opened, 3 for one without options data, 4 for options not
// saved, and 128 plus the number for a signal that stops an unsaved session.
const std::string MENU_ROW_7 = "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -";
const std::string NOT_SAVED_ROW = "                     - YOUR OPTIONS WERE NOT SAVED -";

// As DOS showed it: its first 80 columns fill a row, and "ZARUZ.EXE" begins the
// second; on the terminal the row's trailing blanks are dropped.
const std::string TARGET_NOT_OPENED =
    "Can't find VZ.EXE file.  Please make sure that the files VZ.EXE and\r\n"
    "ZARUZ.EXE are both on the CURRENT directory, as described in the User's Manual.";

// What a file is on disk: bytes, size, inode and change time, or its absence.
struct FileState {
  bool exists = false;
  bool is_link = false;
  std::string bytes;
  off_t size = 0;
  ino_t inode = 0;
  timespec ctime{};

  // Looks at the name first and then at what it leads to. A dangling link therefore exists and is
  // a link, but has size 0 and no bytes. For a link that resolves, size, inode and change time are
  // those of the file behind it.
  static FileState of(const std::filesystem::path& path) {
    FileState state;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return state;
    state.exists = true;
    state.is_link = S_ISLNK(link.st_mode);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return state;
    state.size = status.st_size;
    state.inode = status.st_ino;
    state.ctime = status.st_ctim;
    // Other kinds must not be opened here: a FIFO would block without a writer and /dev/zero has
    // no end. The limit of 1 MiB keeps the sparse file of 4 GiB out of memory; for it size, inode
    // and times have to do.
    if (S_ISREG(status.st_mode) && status.st_size < (1 << 20)) {
      state.bytes.resize(static_cast<std::size_t>(status.st_size));
      FILE* file = std::fopen(path.c_str(), "rb");
      if (file != nullptr) {
        state.bytes.resize(std::fread(state.bytes.data(), 1, state.bytes.size(), file));
        std::fclose(file);
      }
    }
    return state;
  }
};

// Bytes alone would miss two things: a file replaced by an equal one, which shows in the inode,
// and equal bytes written again, which show in the change time. Two missing files count as
// unchanged.
void expect_unchanged(const FileState& before, const FileState& after, const std::string& name) {
  EXPECT_EQ(after.exists, before.exists) << name;
  EXPECT_EQ(after.is_link, before.is_link) << name;
  EXPECT_EQ(after.size, before.size) << name;
  EXPECT_EQ(after.inode, before.inode) << name;
  // Compared inside EXPECT_TRUE so that a failure prints this sentence and not two binary files.
  EXPECT_TRUE(after.bytes == before.bytes) << name << ": the bytes changed";
  EXPECT_EQ(after.ctime.tv_sec, before.ctime.tv_sec) << name;
  EXPECT_EQ(after.ctime.tv_nsec, before.ctime.tv_nsec) << name;
}

SpawnOptions spawn_in(const TargetDir& dir) {
  SpawnOptions options;
  options.directory = dir.path();
  return options;
}

// Works for a target without drive letters, because the row is expected with both left blank. The
// wait for quiet lets the rows below be drawn before a key is sent.
bool wait_for_menu(PtySession& zaruz) { return zaruz.wait_for_text(7, MENU_ROW_7) && zaruz.wait_quiet(); }

std::vector<std::uint8_t> demo() { return fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT); }

// Binding creates the socket's name in the current folder. A relative name keeps it well within
// the small fixed size of sun_path, and the zeroed structure supplies the end of the string after
// strncpy.
void bind_socket(const char* name) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

struct BadTarget {
  const char* name;
  std::function<void(const TargetDir&)> make;  // returns with "vz.exe" in place
  int status;
  std::string message;
  std::string cause;             // the line on standard error
  bool as_another_user = false;  // tried only when the tests run as root
};

TEST(HostileTargets, EachBadTargetGetsItsMessageAndStatusAndStaysAsItWas) {
  const std::string not_opened = TARGET_NOT_OPENED;
  const std::string not_found = "Cannot find options data.";
  // The inner lambda keeps its own copy of the bytes, since it runs long after this call's
  // parameter is gone.
  auto target_of = [](std::vector<std::uint8_t> bytes) {
    return [bytes](const TargetDir& dir) { dir.write("vz.exe", bytes); };
  };
  // The sizes sit at the edges of the search. 11 bytes cannot hold the marker and 12 hold nothing
  // else. With the marker at 2430 in 2480 bytes, 2480 - 2442 leaves 38 bytes, too few for a block
  // whose options reach offset 0x2F. A marker at 2600 lies beyond the 2500 bytes that are read.
  const std::vector<BadTarget> cases = {
      {"missing", [](const TargetDir&) {}, 2, not_opened, "no vz.exe in the current folder"},
      {"dangling link", [](const TargetDir&) { ASSERT_EQ(::symlink("gone.exe", "vz.exe"), 0); }, 2, not_opened,
       "vz.exe: No such file or directory"},
      {"directory", [](const TargetDir&) { ASSERT_EQ(::mkdir("vz.exe", 0755), 0); }, 2, not_opened,
       "vz.exe: not a regular file"},
      {"FIFO", [](const TargetDir&) { ASSERT_EQ(::mkfifo("vz.exe", 0644), 0); }, 2, not_opened,
       "vz.exe: not a regular file"},
      {"/dev/zero", [](const TargetDir&) { ASSERT_EQ(::symlink("/dev/zero", "vz.exe"), 0); }, 2, not_opened,
       "vz.exe: not a regular file"},
      {"/dev/full", [](const TargetDir&) { ASSERT_EQ(::symlink("/dev/full", "vz.exe"), 0); }, 2, not_opened,
       "vz.exe: not a regular file"},
      {"socket", [](const TargetDir&) { bind_socket("vz.exe"); }, 2, not_opened, "vz.exe: not a regular file"},
      {"marked read-only",
       [](const TargetDir& dir) {
         dir.write("vz.exe", demo());
         // Root can write to such a file all the same, so this case passes as root only if the
         // program looks at the mode and does not rely on a failing open.
         ASSERT_EQ(::chmod("vz.exe", 0444), 0);
       },
       2, not_opened, "vz.exe: marked read-only"},
      {"marked read-only, for another user",
       [](const TargetDir& dir) {
         dir.write("vz.exe", demo());
         ASSERT_EQ(::chmod("vz.exe", 0444), 0);
         // The other user must be able to enter and read the folder; otherwise the refusal would
         // be about the folder and not about the file.
         ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
       },
       2, not_opened, "vz.exe: marked read-only", true},
      {"not this user's to write",
       [](const TargetDir& dir) {
         dir.write("vz.exe", demo());
         // Readable by everyone and writable by its owner, root. The file is not marked read-only,
         // so the cause has to be the denied permission.
         ASSERT_EQ(::chmod("vz.exe", 0644), 0);
         ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
       },
       2, not_opened, "vz.exe: Permission denied", true},
      {"empty", target_of({}), 3, not_found, "vz.exe: no options data in its first 2500 bytes"},
      {"11 bytes", target_of(fixture::make_target(11, 0)), 3, not_found,
       "vz.exe: no options data in its first 2500 bytes"},
      {"12 bytes, the marker alone", target_of(fixture::make_target(12, 0)), 3, not_found,
       "vz.exe: no options data in its first 2500 bytes"},
      {"block past the bytes read", target_of(fixture::make_target(2480, 2430)), 3, not_found,
       "vz.exe: no options data in its first 2500 bytes"},
      {"no marker in the window", target_of(fixture::make_target(9000, 2600)), 3, not_found,
       "vz.exe: no options data in its first 2500 bytes"},
      {"sparse file of 4 GiB without a marker",
       [](const TargetDir& dir) {
         dir.write("vz.exe", fixture::make_target_without_marker(3000));
         // Growing a file with truncate adds a hole, so hardly any disk space is used. The shift
         // is done in off_t, because 4 << 30 does not fit an int.
         ASSERT_EQ(::truncate("vz.exe", off_t{4} << 30), 0);
       },
       3, not_found, "vz.exe: no options data in its first 2500 bytes"},
  };
  for (const BadTarget& c : cases) {
    // Changing to another user needs root, so without it these cases are left out and the rest
    // still run.
    if (c.as_another_user && ::geteuid() != 0) continue;
    TargetDir dir;
    c.make(dir);
    // Taken after the target is made and before the program starts, so that the preparation does
    // not count as a change.
    const FileState before = FileState::of(dir.path() / "vz.exe");
    SpawnOptions options = spawn_in(dir);
    // Root may write any file, so what another user meets is tried as that user.
    if (c.as_another_user) {
      // --clear-groups also drops root's supplementary groups, which might still grant access. The
      // closing "--" ends setpriv's own options.
      options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    PtySession zaruz(options);
    const ExitStatus exit = zaruz.wait_exit();
    EXPECT_TRUE(exit.exited) << c.name;
    EXPECT_EQ(exit.code, c.status) << c.name;
    // Standard output is the terminal, so the message gets its line end.
    EXPECT_EQ(zaruz.output(), c.message + "\r\n") << c.name;
    EXPECT_EQ(zaruz.error_output(), "zaruz: " + c.cause + "\n") << c.name;
    expect_unchanged(before, FileState::of(dir.path() / "vz.exe"), c.name);
  }
}

// The menu in a folder that its user may enter but not list: as root the program runs
// as nobody, whom mode 0711 keeps out; anyone else loses the owner's read permission.
TEST(HostileTargets, TheMenuInAFolderThatCannotBeListedTakesTheExactNameOrSaysWhy) {
  struct Case {
    const char* file;
    bool from_inside;  // started in the folder, else given it as PATH
  };
  const bool as_root = ::geteuid() == 0;
  // The lower-case name can be opened directly, which takes no more than the right to enter the
  // folder. VZ.EXE has to be found by listing the folder, so here the run must end with the reason
  // why that failed.
  for (const Case& c : {Case{"VZ.EXE", true}, Case{"VZ.EXE", false}, Case{"vz.exe", true}}) {
    const std::string name = std::string(c.file) + (c.from_inside ? " from inside" : " as PATH");
    TargetDir dir;
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    dir.write(std::string("sub/") + c.file, demo());
    // Anyone may write the file, which leaves the folder's mode as the one obstacle in this test.
    ASSERT_EQ(::chmod((std::string("sub/") + c.file).c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod("sub", as_root ? 0711 : 0311), 0);
    SpawnOptions options = spawn_in(dir);
    if (c.from_inside) {
      options.directory = dir.path() / "sub";
    } else {
      options.arguments = {"sub"};
    }
    if (as_root) options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    PtySession zaruz(options);
    if (std::string(c.file) == "vz.exe") {
      ASSERT_TRUE(wait_for_menu(zaruz)) << name;
      zaruz.send(keys::ESC);
      EXPECT_EQ(zaruz.wait_exit().code, 0) << name;
    } else {
      const ExitStatus exit = zaruz.wait_exit();
      EXPECT_EQ(exit.code, 2) << name;
      EXPECT_EQ(zaruz.output(), TARGET_NOT_OPENED + "\r\n") << name;
      EXPECT_EQ(zaruz.error_output(), std::string("zaruz: ") + (c.from_inside ? "the current folder" : "sub") +
                                          ": the folder cannot be read: Permission denied\n")
          << name;
    }
    ::chmod("sub", 0755);
  }
}

TEST(HostileTargets, AnImmutableTargetIsNotOpened) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  // Setting the flag takes privileges as well as a file system that supports it; when chattr fails
  // for either reason, the test is skipped.
  if (std::system("chattr +i vz.exe 2>/dev/null") != 0) GTEST_SKIP() << "this file system has no immutable files";
  const FileState before = FileState::of(dir.path() / "vz.exe");
  PtySession zaruz(spawn_in(dir));
  const ExitStatus exit = zaruz.wait_exit();
  // Must come before the flag is cleared, because clearing it changes the file's change time.
  const FileState after = FileState::of(dir.path() / "vz.exe");
  // An immutable file cannot be deleted, so the flag has to go before the folder is cleaned up.
  // The checks wait until after this line, so that no failure can leave the test with the flag
  // still set.
  std::system("chattr -i vz.exe");
  EXPECT_EQ(exit.code, 2);
  EXPECT_EQ(zaruz.output(), TARGET_NOT_OPENED + "\r\n");
  EXPECT_EQ(zaruz.error_output(), "zaruz: vz.exe: Operation not permitted\n");
  expect_unchanged(before, after, "immutable");
}

TEST(HostileTargets, ALinkToARegularFileIsFollowedAndStaysALink) {
  TargetDir dir;
  dir.write("real.exe", demo());
  ASSERT_EQ(::symlink("real.exe", "vz.exe"), 0);
  PtySession zaruz(spawn_in(dir));
  ASSERT_TRUE(wait_for_menu(zaruz));
  zaruz.send("c");
  zaruz.send("b");
  ASSERT_TRUE(zaruz.wait_for_text(9, ":  ON"));
  zaruz.send(keys::ENTER);
  EXPECT_EQ(zaruz.wait_exit().code, 0);
  // A save that wrote a new file and renamed it over vz.exe would have replaced the link, so this
  // holds only if the bytes went through it.
  EXPECT_TRUE(FileState::of(dir.path() / "vz.exe").is_link);
  // The marker takes 12 bytes, and the archive mark is at 0x11 of the block behind it.
  EXPECT_EQ(dir.read("real.exe")[fixture::DEMO_SIGNATURE_AT + 12 + 0x11], '+');
}

// The program under strace, with one system call's fault injected.
SpawnOptions under_strace(const TargetDir& dir, const std::string& call, const std::string& injection) {
  SpawnOptions options = spawn_in(dir);
  // With "pwrite64" and "error=EIO" the last expression reads inject=pwrite64:error=EIO. strace's
  // own log goes to /dev/null, because the tests compare the program's standard error word for
  // word; -f also covers its child processes.
  options.wrapper = {"/usr/bin/strace",
                     "-f",
                     "-qq",
                     "-o",
                     "/dev/null",
                     "-e",
                     "trace=" + call,
                     "-e",
                     "inject=" + call + ":" + injection,
                     "--"};
  // The leak checker cannot run under a tracer.
  options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  return options;
}

// Turns the novice menu off, a change to the demo target, and saves.
void change_and_save(PtySession& zaruz, milliseconds settle = milliseconds{60}) {
  ASSERT_TRUE(wait_for_menu(zaruz));
  zaruz.send("d");
  zaruz.send("b");
  ASSERT_TRUE(zaruz.wait_for_text(10, ":  NO"));
  // settle is passed on with the key, so a test that needs a longer pause while the save is under
  // way can ask for it.
  zaruz.send(keys::ENTER, settle);
}

TEST(HostileTargets, AFaultAtSaveShowsTheNotSavedScreenAndLeavesTheFile) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  const FileState before = FileState::of(dir.path() / "vz.exe");
  // An injected error takes the place of the system call, which is not carried out. The file must
  // therefore keep even its change time.
  PtySession zaruz(under_strace(dir, "pwrite64", "error=EIO"));
  change_and_save(zaruz);
  const ExitStatus exit = zaruz.wait_exit();
  EXPECT_EQ(exit.code, 4) << zaruz.error_output();
  EXPECT_EQ(zaruz.row_text(11), NOT_SAVED_ROW);
  EXPECT_EQ(zaruz.row_text(12), "Writing VZ.EXE failed: Input/output error");
  EXPECT_EQ(zaruz.row_text(13), "Nothing was written to VZ.EXE.");
  EXPECT_EQ(zaruz.cursor().row, 24);
  // The terminal has to get its first modes back on this path too, although the save failed.
  EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
  expect_unchanged(before, FileState::of(dir.path() / "vz.exe"), "EIO at save");
}

// An editor that saves by rename, while the options are on their way to the disk:
// the bytes went to a file that no longer has the name, so no success is claimed.
TEST(HostileTargets, ARenameWhileTheSaveIsOnItsWayToTheDiskIsNoSuccess) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  const std::vector<std::uint8_t> theirs = fixture::make_target(3000, 300);
  // The first fsync is held for 1,500,000 microseconds before it starts. The rename below follows
  // about 500 ms after Enter, so it falls between the write and the end of the flush.
  PtySession zaruz(under_strace(dir, "fsync", "delay_enter=1500000:when=1"));
  change_and_save(zaruz, milliseconds{500});
  dir.write("theirs.exe", theirs);
  ASSERT_EQ(std::rename((dir.path() / "theirs.exe").c_str(), (dir.path() / "vz.exe").c_str()), 0);
  const ExitStatus exit = zaruz.wait_exit();
  EXPECT_EQ(exit.code, 4) << zaruz.error_output();
  EXPECT_EQ(zaruz.row_text(11), NOT_SAVED_ROW);
  EXPECT_EQ(zaruz.row_text(12), "VZ.EXE was changed by another program while it was being saved.");
  EXPECT_EQ(zaruz.row_text(13), "The options went to a file that is no longer VZ.EXE; nothing was put back.");
  // The other program's file now has the name and must be whole; putting old bytes back through
  // the name would have damaged it.
  EXPECT_EQ(dir.read("vz.exe"), theirs);
}

// A stop signal during the menu's save waits for it: the closing screen, the change
// on the disk, one line that says so, and the end by that signal.
TEST(HostileTargets, AStopSignalDuringTheSaveWaitsForItAndThenEndsTheRun) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  // strace delivers the signal at the fsync call itself, so it arrives in the middle of the save
  // on every run without any timing in the test.
  PtySession zaruz(under_strace(dir, "fsync", "signal=SIGTERM"));
  change_and_save(zaruz);
  const ExitStatus exit = zaruz.wait_exit();
  // The end is by the signal and not by status 143, as a stop without a save gives below. strace
  // ends itself with the signal that ended its program, so this shows through the wrapper.
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_EQ(zaruz.error_output(), "zaruz: signal TERM came during the save; the save was finished first\n");
  EXPECT_EQ(zaruz.row_text(11), "                       - CHOICE OF OPTIONS COMPLETED -");
  EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "");
  EXPECT_NE(dir.read("vz.exe"), demo());
}

TEST(HostileTargets, AnotherWriterBetweenStartAndEnterIsRefused) {
  struct Case {
    const char* name;
    void (*change)(const TargetDir& dir);
  };
  const Case cases[] = {
      {"replaced by rename",
       [](const TargetDir& dir) {
         // The new file has the same bytes as the old one, so comparing contents could not reveal
         // it; what differs is the file behind the name.
         dir.write("new.exe", demo());
         ASSERT_EQ(std::rename("new.exe", "vz.exe"), 0);
       }},
      {"rewritten in place",
       [](const TargetDir&) {
         FILE* file = std::fopen("vz.exe", "r+b");
         // Here the inode stays and bytes change in place. fclose flushes them, so the change is
         // in the file before Enter is sent.
         std::fseek(file, 100, SEEK_SET);
         std::fputs("changed by VZ", file);
         std::fclose(file);
       }},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    PtySession zaruz(spawn_in(dir));
    ASSERT_TRUE(wait_for_menu(zaruz)) << c.name;
    zaruz.send("c");
    zaruz.send("b");
    ASSERT_TRUE(zaruz.wait_for_text(9, ":  ON")) << c.name;
    c.change(dir);
    // Taken after the other writer is done, since it is that writer's version that the refused
    // save must leave alone.
    const FileState before = FileState::of(dir.path() / "vz.exe");
    zaruz.send(keys::ENTER);
    EXPECT_EQ(zaruz.wait_exit().code, 4) << c.name;
    EXPECT_EQ(zaruz.row_text(11), NOT_SAVED_ROW) << c.name;
    EXPECT_EQ(zaruz.row_text(12), "VZ.EXE was changed by another program after it was read.") << c.name;
    expect_unchanged(before, FileState::of(dir.path() / "vz.exe"), c.name);
  }
}

TEST(HostileTargets, ASecondInstanceOnTheSameTargetIsRefusedBeforeDrawing) {
  TargetDir dir;
  dir.write("vz.exe", demo());
  PtySession first(spawn_in(dir));
  // The second program may start only when the first one's menu stands, because by then the first
  // has opened the target and holds it.
  ASSERT_TRUE(wait_for_menu(first));
  PtySession second(spawn_in(dir));
  const ExitStatus exit = second.wait_exit();
  EXPECT_EQ(exit.code, 2);
  EXPECT_EQ(second.output(), "VZ.EXE is in use by another program.\r\n");
  EXPECT_EQ(second.error_output(), "zaruz: vz.exe: in use by another program\n");
  // The refused second start must not have disturbed the first, which still takes its key and ends
  // normally.
  first.send(keys::ESC);
  EXPECT_EQ(first.wait_exit().code, 0);
}

TEST(HostileTargets, StopsFromOutsideWithChangesMadeLeaveTheFileAndTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(PtySession&)> stop;
    std::optional<int> status;  // none: the terminal is gone, any ending will do
  };
  // The shell's convention for a stop by signal: SIGTERM is 15 and gives 143, SIGINT is 2 and
  // gives 130. The program ends by exiting with that number, so exited is true in these cases.
  const std::vector<Case> cases = {
      {"SIGTERM", [](PtySession& z) { z.send_signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](PtySession& z) { z.send_signal(SIGHUP); }, 128 + SIGHUP},
      {"SIGINT", [](PtySession& z) { z.send_signal(SIGINT); }, 128 + SIGINT},
      {"SIGQUIT", [](PtySession& z) { z.send_signal(SIGQUIT); }, 128 + SIGQUIT},
      {"terminal closed", [](PtySession& z) { z.hang_up(); }, std::nullopt},
  };
  for (const Case& c : cases) {
    TargetDir dir;
    dir.write("vz.exe", demo());
    const FileState before = FileState::of(dir.path() / "vz.exe");
    PtySession zaruz(spawn_in(dir));
    ASSERT_TRUE(wait_for_menu(zaruz)) << c.name;
    // Leaves a changed sorting method that has not been saved. Without it an unchanged file would
    // prove nothing about dropping changes on a stop.
    zaruz.send("b");
    zaruz.send("d");
    ASSERT_TRUE(zaruz.wait_for_text(8, "BY SIZE (SMALLEST FIRST)")) << c.name;
    c.stop(zaruz);
    const ExitStatus exit = zaruz.wait_exit();
    EXPECT_TRUE(exit.exited) << c.name;
    // After a hang-up there is no terminal left whose modes could be compared, so both checks
    // apply to the signals alone.
    if (c.status) {
      EXPECT_EQ(exit.code, *c.status) << c.name;
      EXPECT_EQ(modes_difference(zaruz.modes_at_start(), zaruz.terminal_modes()), "") << c.name;
    }
    expect_unchanged(before, FileState::of(dir.path() / "vz.exe"), c.name);
  }
}

}  // namespace
}  // namespace zaruz::e2e
