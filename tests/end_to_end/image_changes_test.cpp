// Saves into VZ.EXE inside a disk image while another program changes the image, as
// mtools may at any time, for it takes no lock: before the check before the write,
// and while the options are on their way to the disk. Then images whose VZ.EXE
// shares its clusters, and DOS's read-only attribute.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../disk_image/image_tools.h"
#include "command_run.h"
#include "pty_session.h"
#include "target_dir.h"
#include "target_generator/target_generator.h"

namespace zaruz::e2e {
namespace {

using zaruz::testing::at;
using zaruz::testing::fat_entry_of;
using zaruz::testing::FileSource;
using zaruz::testing::make_floppy_with_vz;
using zaruz::testing::make_partitioned_disk;
using zaruz::testing::read_bytes;
using zaruz::testing::run;
using zaruz::testing::set_fat_entry;
using zaruz::testing::TargetDir;
using zaruz::testing::tool_clusters;
using zaruz::testing::tool_layout;
using zaruz::testing::tool_ranges;
using zaruz::testing::ToolLayout;
using zaruz::testing::write_bytes;
using namespace zaruz::testing::partitioned_disk;

// Text of row 7 once the menu is drawn. Waiting for it proves that the program has already read
// VZ.EXE, so that a fault made afterwards is a change behind its back.
const std::string MENU_ROW_7 = "(a) - Report hard disk drive letters  :  DRIVE1 -      DRIVE2 -";
// Ends the error message for a fault that alters the directory entry itself. CHAIN_NOTE is for
// faults that leave the entry alone and alter only the FAT.
const std::string ENTRY_NOTE = "another program changed VZ.EXE's directory entry meanwhile; nothing was put back";
const std::string CHAIN_NOTE = "another program changed where VZ.EXE lies in the image meanwhile; nothing was put back";

// Takes the whole image, not just VZ.EXE, so that a comparison also catches a stray write to a
// FAT, a directory or another file.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  return read_bytes(path.string(), 0, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

// A drive of an image that holds \VZ\VZ.EXE, the demo target.
struct Drive {
  std::string image;
  // Where the drive's file system starts in the image: 0 for a floppy, P1 for the partition. The
  // mtools commands get it through at().
  std::uint64_t sector;
};

// The offset of VZ.EXE's directory entry, as the reader finds it.
std::uint64_t entry_offset(const std::string& image, char letter) {
  FileSource source(image);
  DiskImage reader(source);
  // EXPECT and not ASSERT, since a gtest ASSERT cannot stand in a function that returns a value.
  // After a failure the offset returned means nothing, but the test is already marked failed.
  EXPECT_TRUE(reader.open().ok());
  InnerFile file;
  EXPECT_TRUE(reader.resolve(std::string(1, letter) + ":\\VZ\\VZ.EXE", file).ok());
  return file.entry_offset;
}

// A fault changes the file named by image, which is a copy. Its drive argument still names the
// base image the copy was made from, so a fault may use only drive.sector.
struct Fault {
  const char* name;
  std::function<void(const std::string& image, const Drive& drive, char letter)> apply;
  const std::string* note;  // of a change found after fsync
};

// Writes the value low byte first, as FAT stores its numbers: 100 becomes the bytes 64 00 00 00 in
// hexadecimal.
void put32(const std::string& image, std::uint64_t at, std::uint32_t value) {
  write_bytes(image, at,
              {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8U),
               static_cast<std::uint8_t>(value >> 16U), static_cast<std::uint8_t>(value >> 24U)});
}

// The faults of another program, each as the tools make it or byte by byte where
// they make none such.
const std::vector<Fault>& faults() {
  // Built once and kept to the end of the program, because the running cases hold pointers to its
  // elements.
  static const std::vector<Fault> all = {
      {"rename",
       [](const std::string& image, const Drive& drive, char) {
         // Only the name changes: the clusters and their FAT links stay, yet the path no longer
         // leads to the file.
         run("mren -i " + at(image, drive.sector) + " ::VZ/VZ.EXE ::VZ/OLD.EXE");
       },
       &ENTRY_NOTE},
      {"delete",
       [](const std::string& image, const Drive& drive, char) {
         // Deleting marks the entry and also frees the chain in the FAT. The note expected is that
         // of the entry, so the entry's change must be the one reported.
         run("mdel -i " + at(image, drive.sector) + " ::VZ/VZ.EXE");
       },
       &ENTRY_NOTE},
      {"cut the size",
       [](const std::string& image, const Drive&, char letter) { put32(image, entry_offset(image, letter) + 28, 100); },
       &ENTRY_NOTE},
      {"point the entry at a copy",
       [](const std::string& image, const Drive& drive, char letter) {
         // The copy has the same bytes in other clusters, so comparing contents through the path
         // would show no difference; only the entry's start cluster tells.
         run("mcopy -i " + at(image, drive.sector) + " ::VZ/VZ.EXE ::VZ/COPY.EXE");
         const auto copy = tool_clusters(image, drive.sector, "VZ/COPY.EXE");
         // An ASSERT here leaves only this lambda, not the test that called it. It keeps copy[0]
         // below from reading an empty list.
         ASSERT_FALSE(copy.empty());
         const std::uint64_t entry = entry_offset(image, letter);
         // Bytes 26 and 27 of the entry hold the low 16 bits of the start cluster, low byte first:
         // cluster 0x0123 is written as 23 01.
         write_bytes(image, entry + 26, {static_cast<std::uint8_t>(copy[0]), static_cast<std::uint8_t>(copy[0] >> 8U)});
       },
       &ENTRY_NOTE},
      {"move the second cluster to a copy and relink the FAT",
       [](const std::string& image, const Drive& drive, char) {
         // Turns the chain first, second, rest into first, moved, rest. The entry is untouched and
         // the file reads the same as before, but a save that still wrote to the old second
         // cluster would write into space that is now free.
         const ToolLayout layout = tool_layout(image, drive.sector);
         const auto chain = tool_clusters(image, drive.sector, "VZ/VZ.EXE");
         ASSERT_GE(chain.size(), 2U);
         // A cluster 50 past the file's last one is taken as the new place. The next line makes
         // sure that it is free, for which the FAT has 0, so no other file is overwritten.
         const std::uint64_t moved = chain.back() + 50;
         ASSERT_EQ(fat_entry_of(image, layout, 0, moved), 0U);
         const auto offset = [&layout](std::uint64_t cluster) {
           // The data area begins with cluster 2, there being no clusters 0 and 1 in it. With
           // clusters of 512 bytes, cluster 5 lies 3 * 512 = 1536 bytes after data_offset.
           return layout.data_offset + (cluster - 2) * layout.cluster_bytes;
         };
         write_bytes(image, offset(moved),
                     read_bytes(image, offset(chain[1]), static_cast<std::size_t>(layout.cluster_bytes)));
         // Read before the loop, whose first pass already clears this link in the first FAT; read
         // later, the rest of the chain would be lost.
         const std::uint32_t after = fat_entry_of(image, layout, 0, chain[1]);
         // All copies of the FAT get the same links, so that the move is the only thing to be
         // found and not a disagreement between the copies, which is the next fault.
         for (std::uint32_t copy = 0; copy < layout.fat_count; ++copy) {
           set_fat_entry(image, layout, copy, chain[0], static_cast<std::uint32_t>(moved));
           set_fat_entry(image, layout, copy, moved, after);
           set_fat_entry(image, layout, copy, chain[1], 0);
         }
       },
       &CHAIN_NOTE},
      {"change the second FAT",
       [](const std::string& image, const Drive& drive, char) {
         const ToolLayout layout = tool_layout(image, drive.sector);
         const auto chain = tool_clusters(image, drive.sector, "VZ/VZ.EXE");
         // Flips one bit of the first cluster's link in the second FAT only, for example 0x003 to
         // 0x103. The XOR makes sure the value differs whatever it was, while the first FAT still
         // gives the right chain.
         set_fat_entry(image, layout, 1, chain[0], fat_entry_of(image, layout, 1, chain[0]) ^ 0x100U);
       },
       &CHAIN_NOTE},
  };
  return all;
}

struct Base {
  Drive drive;
  char letter;
};

// The base images are built once for the suite. Each test works on copies made with cp, so no
// fault reaches the next case, and a new test must not change floppy.img or disk.img themselves.
class ImageChanges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TargetDir>();
    dir_->write("vz.exe", fixture::make_target(fixture::DEMO_TARGET_SIZE, fixture::DEMO_SIGNATURE_AT));
    dir_->write("readme.txt", fixture::make_target_without_marker(5000));
    make_floppy_with_vz("floppy.img", "vz.exe");
    make_partitioned_disk("disk.img");
    // The partitioned disk is made without the VZ directory, so it is added here before the file
    // can be copied in.
    run("mmd -i " + at("disk.img", P1) + " ::VZ");
    run("mcopy -i " + at("disk.img", P1) + " vz.exe ::VZ/VZ.EXE");
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string path_of(const std::string& name) { return (dir_->path() / name).string(); }
  static const std::filesystem::path& path() { return dir_->path(); }

  // Each fault runs on both: a file system at the very start of the image, and one behind a
  // partition table, where every offset is shifted by the partition's start.
  static inline const std::vector<Base> BASES = {{{"floppy.img", 0}, 'A'}, {{"disk.img", P1}, 'C'}};
  static std::unique_ptr<TargetDir> dir_;
};

std::unique_ptr<TargetDir> ImageChanges::dir_;

// The wrapper's words go in front of the program's, so its first word is what gets executed and
// must be a full path.
SpawnOptions spawn(const std::filesystem::path& directory, std::vector<std::string> arguments,
                   std::vector<std::string> wrapper = {}) {
  SpawnOptions options;
  options.directory = directory;
  options.arguments = std::move(arguments);
  options.wrapper = std::move(wrapper);
  // The leak checker cannot run under a tracer.
  if (!options.wrapper.empty()) options.environment["ASAN_OPTIONS"] = "detect_leaks=0";
  return options;
}

// Each fault comes while the save waits in fsync, which a tracer holds back: what is
// there then is another program's, so the save is not reported, and nothing is put
// back over it. All cases run at once, each on its own image.
TEST_F(ImageChanges, AChangeWhileTheSaveIsOnItsWayToTheDiskIsNoSuccess) {
  struct Running {
    std::string name;
    std::string image;
    // Points into BASES, as fault points into the list of faults(). Both outlive the test, so the
    // pointers stay good when a case is moved into the vector or the vector grows.
    const Base* base;
    const Fault* fault;
    // Where the saved options lie in the image. There can be more than one range, since a file's
    // clusters need not lie side by side.
    std::vector<ImageRange> record;
    std::vector<std::uint8_t> record_before;
    std::unique_ptr<PtySession> zaruz;
    std::vector<std::uint8_t> left;
  };
  std::vector<Running> cases;
  for (const Base& base : BASES) {
    for (const Fault& fault : faults()) {
      Running c{std::string(base.drive.image) + ": " + fault.name,
                "t" + std::to_string(cases.size()) + ".img",
                &base,
                &fault,
                {},
                {},
                nullptr,
                {}};
      run("cp " + base.drive.image + " " + c.image);
      const std::vector<std::uint8_t> head = read_bytes(path_of("vz.exe"), 0, 4096);
      // The record starts right behind the marker, so its place in VZ.EXE is the marker's place
      // plus the marker's size. tool_ranges then turns that place in the file into offsets in the
      // image.
      const std::size_t record = fixture::DEMO_SIGNATURE_AT + fixture::MARKER_SIZE;
      c.record = tool_ranges(c.image, base.drive.sector, "VZ/VZ.EXE", record, fixture::BLOCK_SIZE);
      for (const ImageRange& range : c.record) {
        const auto bytes = read_bytes(path_of(c.image), range.offset, range.length);
        c.record_before.insert(c.record_before.end(), bytes.begin(), bytes.end());
      }
      cases.push_back(std::move(c));
    }
  }
  // Started in a loop of their own, so that the delays overlap: two images with six faults would
  // otherwise wait 12 times 4 seconds.
  for (Running& c : cases) {
    // strace holds the first fsync for 4000000 microseconds, that is 4 seconds, before it enters
    // the kernel. The next loop must apply the faults of all the cases within that time. The trace
    // goes to /dev/null, because error output is compared below.
    c.zaruz =
        std::make_unique<PtySession>(spawn(path(), {"--set", "novice-menu=no", c.image},
                                           {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                                            "-e", "inject=fsync:delay_enter=4000000:when=1", "--"}));
  }
  for (Running& c : cases) {
    SCOPED_TRACE(c.name);
    // The record's new bytes are there once the write is done and fsync waits.
    const auto record_now = [&c] {
      // Reads the image file directly. Another process sees written bytes at once, before fsync
      // has brought them to the disk.
      std::vector<std::uint8_t> now;
      for (const ImageRange& range : c.record) {
        const auto bytes = read_bytes(path_of(c.image), range.offset, range.length);
        now.insert(now.end(), bytes.begin(), bytes.end());
      }
      return now;
    };
    // A fault applied before the write would be met by the earlier check, and the case would test
    // the wrong thing. Hence the wait for the record to differ from its old bytes, and the stop if
    // it never does.
    ASSERT_TRUE(c.zaruz->wait_until([&](const PtySession&) { return record_now() != c.record_before; }));
    c.fault->apply(path_of(c.image), c.base->drive, c.base->letter);
    // Taken after the fault, so it holds both the newly written record and the other program's
    // change. The image must look exactly like this after the exit.
    c.left = file_bytes(path_of(c.image));
  }
  for (Running& c : cases) {
    SCOPED_TRACE(c.name);
    const ExitStatus exit = c.zaruz->wait_exit();
    EXPECT_EQ(exit.code, 4) << c.zaruz->error_output();
    const std::string& err = c.zaruz->error_output();
    // The first part says that the save failed, and the note says which kind of change was found.
    EXPECT_NE(err.find("not saved: changed by another program while it was being saved; " + *c.fault->note),
              std::string::npos)
        << err;
    // EXPECT_TRUE on the comparison and not EXPECT_EQ, which on a failure would print the bytes of
    // both images.
    EXPECT_TRUE(file_bytes(path_of(c.image)) == c.left) << "something was put back";
  }
}

// Each fault comes while the menu is shown, before ENTER: the check before the write
// finds it, and nothing is written.
TEST_F(ImageChanges, AChangeBeforeTheSaveMeansNothingIsWritten) {
  for (const Base& base : BASES) {
    for (const Fault& fault : faults()) {
      const std::string name = base.drive.image + ": " + fault.name;
      SCOPED_TRACE(name);
      // One name serves all the cases, as they run one after another: each session ends with its
      // pass of the loop, before the next cp overwrites the image.
      run("cp " + base.drive.image + " menu.img");
      PtySession zaruz(spawn(path(), {"menu.img"}));
      ASSERT_TRUE(zaruz.wait_for_text(7, MENU_ROW_7));
      fault.apply(path_of("menu.img"), base.drive, base.letter);
      const std::vector<std::uint8_t> left = file_bytes(path_of("menu.img"));
      // These two keys turn row 10 to NO. The wait below makes sure that the program has taken
      // them before ENTER asks for the save.
      zaruz.send("d");
      zaruz.send("b");
      ASSERT_TRUE(zaruz.wait_for_text(10, ":  NO"));
      zaruz.send(keys::ENTER);
      // The exit code is 4 here as well as for a change found after the write, so it is the rows
      // below that tell that nothing was written. They can still be read after the exit, as
      // wait_exit takes in the last output.
      EXPECT_EQ(zaruz.wait_exit().code, 4) << zaruz.error_output();
      EXPECT_EQ(zaruz.row_text(12), "VZ.EXE was changed by another program after it was read.");
      EXPECT_EQ(zaruz.row_text(13), "Nothing was written to VZ.EXE.");
      EXPECT_TRUE(file_bytes(path_of("menu.img")) == left) << "written after all";
    }
  }
}

// Another file's entry or chain leads into a cluster that a save would write: the
// image is refused naming that file, and nothing is written. --show still reads it.
TEST_F(ImageChanges, AVzExeThatSharesItsClustersIsRefusedNamingTheOtherFile) {
  const Drive drive{"floppy.img", 0};
  struct Case {
    const char* name;
    std::function<void(const std::string& image)> link;
  };
  const auto readme_entry = [](const std::string& image) {
    FileSource source(image);
    DiskImage reader(source);
    EXPECT_TRUE(reader.open().ok());
    InnerFile file;
    EXPECT_TRUE(reader.resolve("A:\\README.TXT", file).ok());
    return file.entry_offset;
  };
  const std::vector<Case> cases = {
      {"README.TXT's entry starts in VZ.EXE's first cluster",
       [&](const std::string& image) {
         // README.TXT's entry now starts where VZ.EXE does and follows the same FAT links, so it
         // runs through VZ.EXE's whole chain, including the record's cluster.
         const auto chain = tool_clusters(image, 0, "VZ/VZ.EXE");
         write_bytes(image, readme_entry(image) + 26,
                     {static_cast<std::uint8_t>(chain[0]), static_cast<std::uint8_t>(chain[0] >> 8U)});
       }},
      {"README.TXT's entry starts in the record's cluster",
       [&](const std::string& image) {
         // Here README.TXT joins only at the second cluster, so a check that compared nothing but
         // the start clusters of the two files would miss it.
         const auto chain = tool_clusters(image, 0, "VZ/VZ.EXE");
         write_bytes(image, readme_entry(image) + 26,
                     {static_cast<std::uint8_t>(chain[1]), static_cast<std::uint8_t>(chain[1] >> 8U)});
       }},
      {"README.TXT's chain leads into the record's cluster",
       [&](const std::string& image) {
         const ToolLayout layout = tool_layout(image, 0);
         const auto vz = tool_clusters(image, 0, "VZ/VZ.EXE");
         // The entry of README.TXT stays right in this case. Its last cluster, which ended the
         // chain, is linked on into VZ.EXE, so the sharing shows only when the chain is followed
         // to its end.
         const auto readme = tool_clusters(image, 0, "README.TXT");
         for (std::uint32_t copy = 0; copy < layout.fat_count; ++copy)
           set_fat_entry(image, layout, copy, readme.back(), static_cast<std::uint32_t>(vz[1]));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run("cp floppy.img linked.img");
    run("mcopy -i linked.img readme.txt ::README.TXT");
    c.link(path_of("linked.img"));
    const std::vector<std::uint8_t> before = file_bytes(path_of("linked.img"));
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", "linked.img"}, path());
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.err,
              "zaruz: linked.img: VZ.EXE shares clusters with A:\\README.TXT; the image is damaged (fsck.fat can "
              "repair it)\n");
    // The menu must refuse the image too, not only --set: the program ends by itself with 2 and no
    // key is sent. The comparison below covers both runs.
    PtySession zaruz(spawn(path(), {"linked.img"}));
    EXPECT_EQ(zaruz.wait_exit().code, 2);
    EXPECT_TRUE(file_bytes(path_of("linked.img")) == before) << "written after all";
    EXPECT_EQ(run_zaruz({"--show", "linked.img"}, path()).status, 0);
  }
  (void)drive;
}

TEST_F(ImageChanges, DossReadOnlyAttributeRefusesASaveAndTheOthersDoNot) {
  struct Case {
    const char* attributes;
    int status;
    std::string err;
  };
  // The second case guards against refusing too much: hidden and system files are saved as usual.
  const std::vector<Case> cases = {
      {"+r", 2, "zaruz: attrib.img::A:\\VZ\\VZ.EXE: marked read-only in the image (attrib -r)\n"},
      {"+h +s", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    run("cp floppy.img attrib.img");
    run(std::string("mattrib -i attrib.img ") + c.attributes + " ::VZ/VZ.EXE");
    const std::vector<std::uint8_t> before = file_bytes(path_of("attrib.img"));
    const CommandResult set = run_zaruz({"--set", "novice-menu=no", "attrib.img"}, path());
    EXPECT_EQ(set.status, c.status);
    EXPECT_EQ(set.err, c.err);
    // Checks both directions: a refused save leaves the image as it was, and a successful one must
    // have changed it.
    EXPECT_EQ(file_bytes(path_of("attrib.img")) == before, c.status != 0);
    const CommandResult show = run_zaruz({"--show", "attrib.img"}, path());
    EXPECT_EQ(show.status, 0) << show.err;
  }
  // Named by its long names, it is told by the image's short ones.
  run("mkfs.fat -C long.img 1440 && mmd -i long.img '::Program Files' && mcopy -i long.img vz.exe "
      "'::Program Files/Tarvelin VZ.exe' && mattrib -i long.img +r '::Program Files/Tarvelin VZ.exe'");
  // The path is given without a drive and in another case than the stored names, and must still be
  // found. The message then names the drive and the short names.
  const CommandResult set = run_zaruz({"--set", "novice-menu=no", "long.img::program files\\TARVELIN VZ.EXE"}, path());
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.err, "zaruz: long.img::A:\\PROGRA~1\\TARVEL~1.EXE: marked read-only in the image (attrib -r)\n");
  run("cp floppy.img attrib.img && mattrib -i attrib.img +r ::VZ/VZ.EXE");
  PtySession zaruz(spawn(path(), {"attrib.img"}));
  EXPECT_EQ(zaruz.wait_exit().code, 2);
  // Compares the first 23 characters, the length of this message, so nothing may come before it,
  // not even a control sequence; what follows is left open.
  EXPECT_EQ(zaruz.output().substr(0, 23), "Can't find VZ.EXE file.");
}

}  // namespace
}  // namespace zaruz::e2e
