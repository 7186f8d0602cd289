// Images made by the real qemu-img, and the files that the real QEMU opens with
// them, as strace sees qemu-io open them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container_tools.h"
#include "target_dir.h"

namespace zaruz {
namespace {

using testing::bytes_of;
using testing::FileSource;
using testing::Named;
using testing::run;

using testing::BACKING;
using testing::DATA_FILE;
using testing::EXTENT;

struct Read {
  ContainerError error;
  ContainerFormat format = ContainerFormat::none;
  std::vector<Named> named;
};

// Format and names are copied out of facts even when read_container fails: the tests of encrypted
// images check the format beside the error.
Read read_file(const std::string& path) {
  FileSource source(path);
  ContainerFacts facts;
  Read read;
  read.error = read_container(source, facts);
  read.format = facts.format;
  read.named = testing::named_of(facts);
  return read;
}

// Binary mode keeps NUL bytes and line ends as given, which the patched images need. An existing
// file of that name is replaced.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The relative paths that qemu-io opens, or tries to, when it opens `image` with
// `driver` and reads from it: the files the image makes QEMU open, less the image.
std::set<std::string> opened_by_qemu(const std::string& image, const std::string& driver) {
  // The driver is named so that qemu-io does not probe the format. Both arguments enter the shell
  // command unquoted, so they must hold no spaces or shell characters.
  const std::string command = "strace -f -qq -e trace=open,openat -o trace.txt qemu-io -r -f " + driver +
                              " -c 'read 0 512' " + image + " >/dev/null 2>&1";
  // The status is not judged: a file that QEMU tried to open and did not find is in the trace too,
  // and counts.
  [[maybe_unused]] const int status = std::system(command.c_str());
  std::set<std::string> opened;
  std::istringstream trace(read_text("trace.txt"));
  for (std::string line; std::getline(trace, line);) {
    // In a line such as openat(AT_FDCWD, "base.raw", O_RDONLY) = 9 the path is the first quoted
    // text after "open". Without "open" the search starts at the end of the line, finds no quote,
    // and the line is skipped.
    const std::size_t open = line.find("open");
    const std::size_t quote = line.find('"', open == std::string::npos ? line.size() : open);
    if (quote == std::string::npos) continue;
    const std::size_t end = line.find('"', quote + 1);
    const std::string path = line.substr(quote + 1, end - quote - 1);
    // System libraries are opened by absolute path and drop out here, so the images must name
    // their files by relative paths.
    if (!path.empty() && path[0] != '/' && path != image) opened.insert(path);
  }
  return opened;
}

std::set<std::string> names_of(const Read& read) {
  std::set<std::string> names;
  for (const Named& named : read.named) names.insert(named.name);
  return names;
}

// LUKS key slots take a benchmark of the key derivation, which QEMU 7.2 gives up
// now and then ("Unable to get accurate CPU usage") when a round ends within one
// tick of the CPU clock; it is tried again.
void run_with_key_benchmark(const std::string& command) {
  // The first success leaves the subshell with 0 and ten failures leave it with 1, so run gets one
  // status for all the tries.
  run("(for try in 1 2 3 4 5 6 7 8 9 10; do " + command + " && exit 0; done; exit 1)");
}

// The images are made once for the suite. A test that needs a changed image writes a patched copy
// under a new name, so no test depends on another.
class RealContainers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TargetDir>();
    // base.raw comes first because the overlays made without a size take theirs from it; for the
    // same reason top.qcow2 must stand before chain.qcow2.
    run("qemu-img create -f raw base.raw 1M");
    run("qemu-img create -f qcow2 -b base.raw -F raw top.qcow2");
    run("qemu-img create -f qcow2 -o compat=0.10 -b base.raw -F raw v2.qcow2");
    run("qemu-img create -f qcow2 -b top.qcow2 -F qcow2 chain.qcow2");
    run("qemu-img create -f qcow2 -o data_file=data.raw dat.qcow2 1M");
    run("qemu-img create -f qcow2 -o data_file=data2.raw -b base.raw -F raw datb.qcow2");
    run("qemu-img create -f qcow2 --object secret,id=sec0,data=abc -o encrypt.format=aes,encrypt.key-secret=sec0 "
        "aes.qcow2 1M");
    run_with_key_benchmark(
        "qemu-img create -f qcow2 --object secret,id=sec0,data=abc "
        "-o encrypt.format=luks,encrypt.key-secret=sec0,encrypt.iter-time=100 luks.qcow2 1M");
    run_with_key_benchmark(
        "qemu-img create -f luks --object secret,id=s,data=x -o key-secret=s,iter-time=100 a.luks 1M");
    run("qemu-img create -f vdi a.vdi 1M");
    run("qemu-img create -f vdi -o static=on static.vdi 1M");
    run("qemu-img create -f vmdk s.vmdk 1M");
    run("qemu-img create -f vmdk -b s.vmdk -F vmdk child.vmdk");
    run("qemu-img create -f vmdk -o subformat=monolithicFlat f.vmdk 1M");
    // 3G does not fit in one extent of at most 2 GB, so this image and the next get two extents
    // each.
    run("qemu-img create -f vmdk -o subformat=twoGbMaxExtentFlat tf.vmdk 3G");
    run("qemu-img create -f vmdk -o subformat=twoGbMaxExtentSparse ts.vmdk 3G");
    run("qemu-img create -f vmdk -o subformat=streamOptimized so.vmdk 1M");
    run("qemu-img convert -f raw -O vmdk -o subformat=monolithicFlat base.raw conv.vmdk");
    run("qemu-img create -f vpc -o subformat=dynamic d.vhd 1M");
    run("qemu-img create -f vpc -o subformat=fixed fixed.vhd 1M");
    run("qemu-img create -f vhdx x.vhdx 1M");
    run("qemu-img create -f vhdx -o subformat=fixed xf.vhdx 1M");

    // Descriptors that QEMU reads in its own ways, next to the real flat extent.
    const std::string flat = read_text("f.vmdk");
    // An extent line is also matched from a blank line above it. The empty line, the line of two
    // spaces and the RW line itself thus give three names.
    std::string doubled = flat;
    // A length of 0 makes this an insertion. If the marker is not found, replace throws on npos,
    // so a descriptor laid out otherwise stops the setup.
    doubled.replace(doubled.find("RW "), 0, "\n  \n");
    write_file("doubled.vmdk", doubled);
    std::string commented = flat;
    // The hint stands behind a # and still counts, because it is searched for as plain text.
    commented.replace(commented.find("createType"), 0, "# parentFileNameHint=\"s.vmdk\"\n");
    write_file("commented.vmdk", commented);
    std::string read_only = flat;
    // Extents that are not RW are passed over, so f-flat.vmdk must vanish from the names and leave
    // base.raw, whose 1M is the 2048 sectors of 512 bytes given below.
    read_only.replace(read_only.find("RW "), 2, "RDONLY");
    // After the blank line that follows the extent lines: QEMU opens it twice.
    read_only.replace(read_only.find("# The Disk"), 0, "RW 2048 FLAT \"base.raw\" 0\n");
    write_file("read_only.vmdk", read_only);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Reads `image` and expects QEMU to open exactly the files it names.
  static Read read_as_qemu(const std::string& image) {
    const Read read = read_file(image);
    EXPECT_TRUE(read.error.ok()) << container_cause_text(read.error.cause) << ": " << read.error.detail;
    // This suits only images whose named files open no further ones: for chain.qcow2 the trace
    // would also hold base.raw, which only top.qcow2 names.
    EXPECT_EQ(names_of(read), opened_by_qemu(image, std::string(qemu_driver_name(read.format)))) << image;
    return read;
  }

  static std::unique_ptr<testing::TargetDir> dir_;
};

std::unique_ptr<testing::TargetDir> RealContainers::dir_;

TEST_F(RealContainers, Qcow2ImagesNameTheirBackingFileAndItsFormat) {
  Read read = read_as_qemu("top.qcow2");
  EXPECT_EQ(read.format, ContainerFormat::qcow2);
  EXPECT_EQ(read.named, (std::vector<Named>{{BACKING, "base.raw", "raw"}}));
  read = read_as_qemu("v2.qcow2");
  EXPECT_EQ(read.named, (std::vector<Named>{{BACKING, "base.raw", "raw"}}));
  read = read_file("chain.qcow2");
  EXPECT_EQ(read.named, (std::vector<Named>{{BACKING, "top.qcow2", "qcow2"}}));
  ContainerFormat format = ContainerFormat::none;
  EXPECT_TRUE(format_of_driver(read.named[0].format, format));
  EXPECT_EQ(format, ContainerFormat::qcow2);
}

TEST_F(RealContainers, Qcow2ImagesNameTheirExternalDataFile) {
  Read read = read_as_qemu("dat.qcow2");
  EXPECT_EQ(read.named, (std::vector<Named>{{DATA_FILE, "data.raw", ""}}));
  read = read_as_qemu("datb.qcow2");
  EXPECT_EQ(read.named, (std::vector<Named>{{DATA_FILE, "data2.raw", ""}, {BACKING, "base.raw", "raw"}}));
}

TEST_F(RealContainers, EncryptedImagesAreRefused) {
  // These go through read_file because read_as_qemu expects a reading without error. luks.qcow2 is
  // still a qcow2 image, with LUKS used inside it, while a.luks is a LUKS container itself.
  for (const char* image : {"aes.qcow2", "luks.qcow2"}) {
    const Read read = read_file(image);
    EXPECT_EQ(read.format, ContainerFormat::qcow2) << image;
    EXPECT_EQ(read.error.cause, ContainerCause::encrypted) << image;
  }
  const Read read = read_file("a.luks");
  EXPECT_EQ(read.format, ContainerFormat::luks);
  EXPECT_EQ(read.error.cause, ContainerCause::encrypted);
}

TEST_F(RealContainers, ImagesOfOtherFormatsNameNoFile) {
  const std::vector<std::pair<const char*, ContainerFormat>> images = {
      {"a.vdi", ContainerFormat::vdi},    {"static.vdi", ContainerFormat::vdi},    {"s.vmdk", ContainerFormat::vmdk},
      {"so.vmdk", ContainerFormat::vmdk}, {"d.vhd", ContainerFormat::dynamic_vhd}, {"x.vhdx", ContainerFormat::vhdx},
      {"xf.vhdx", ContainerFormat::vhdx}};
  for (const auto& [image, format] : images) {
    const Read read = read_as_qemu(image);
    EXPECT_EQ(read.format, format) << image;
    EXPECT_TRUE(read.named.empty()) << image;
  }
}

TEST_F(RealContainers, AFixedVhdAndARawFileAreNoContainers) {
  // A fixed VHD is disk data with a footer at its end, so its start looks like a raw image. With
  // no format found, there is no driver to ask QEMU with.
  for (const char* image : {"fixed.vhd", "base.raw"}) {
    const Read read = read_file(image);
    EXPECT_TRUE(read.error.ok()) << image;
    EXPECT_EQ(read.format, ContainerFormat::none) << image;
    EXPECT_TRUE(read.named.empty()) << image;
  }
}

TEST_F(RealContainers, VmdkDescriptorsNameTheirExtents) {
  Read read = read_as_qemu("f.vmdk");
  EXPECT_EQ(read.named, (std::vector<Named>{{EXTENT, "f-flat.vmdk", "", ExtentKind::flat}}));
  read = read_as_qemu("conv.vmdk");
  EXPECT_EQ(read.named, (std::vector<Named>{{EXTENT, "conv-flat.vmdk", "", ExtentKind::flat}}));
  read = read_as_qemu("tf.vmdk");
  EXPECT_EQ(read.named, (std::vector<Named>{{EXTENT, "tf-f001.vmdk", "", ExtentKind::flat},
                                            {EXTENT, "tf-f002.vmdk", "", ExtentKind::flat}}));
  read = read_as_qemu("ts.vmdk");
  EXPECT_EQ(read.named, (std::vector<Named>{{EXTENT, "ts-s001.vmdk", "", ExtentKind::sparse},
                                            {EXTENT, "ts-s002.vmdk", "", ExtentKind::sparse}}));
  // The descriptor gives only the names; each sparse extent has a header of its own, which is
  // checked from its file.
  for (const Named& named : read.named) {
    FileSource extent(named.name);
    EXPECT_TRUE(check_sparse_extent(extent).ok()) << named.name;
  }
}

TEST_F(RealContainers, AVmdkChildNamesItsParentAsVmdk) {
  const Read read = read_as_qemu("child.vmdk");
  EXPECT_EQ(read.format, ContainerFormat::vmdk);
  EXPECT_EQ(read.named, (std::vector<Named>{{BACKING, "s.vmdk", "vmdk"}}));
}

TEST_F(RealContainers, DescriptorsAreReadWithQemusQuirks) {
  Read read = read_as_qemu("doubled.vmdk");
  EXPECT_EQ(read.named.size(), 3U);
  read = read_as_qemu("commented.vmdk");
  EXPECT_EQ(read.named,
            (std::vector<Named>{{EXTENT, "f-flat.vmdk", "", ExtentKind::flat}, {BACKING, "s.vmdk", "vmdk"}}));
  read = read_as_qemu("read_only.vmdk");
  EXPECT_EQ(read.named, (std::vector<Named>{{EXTENT, "base.raw", "", ExtentKind::flat},
                                            {EXTENT, "base.raw", "", ExtentKind::flat}}));
  // Proves that the RDONLY line is in the file, so f-flat.vmdk is missing above because of its
  // access and not because an edit went wrong.
  EXPECT_NE(read_text("read_only.vmdk").find("RDONLY 2048 FLAT \"f-flat.vmdk\""), std::string::npos);
}

// A descriptor file with the CIDs and a createType, and `body` after them.
std::string descriptor(const std::string& body, const std::string& create_type = "monolithicFlat") {
  return "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\ncreateType=\"" + create_type + "\"\n" +
         body + "\n";
}

TEST_F(RealContainers, QemuOpensWhatTheReaderSaysOfHandMadeDescriptors) {
  // Fields may be split by line ends or not split at all before a quote, and an offset may stand
  // on the next line. In cid_in_parent.vmdk the text CID= is found inside parentCID=.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"hint_spacing.vmdk", descriptor("RW 2048 FLAT \"f-flat.vmdk\" 0\nparentFileNameHint = \"s.vmdk\"")},
      {"across_lines.vmdk", descriptor("RW\n2048\nFLAT\n\"f-flat.vmdk\"\n0")},
      {"offset_below.vmdk", descriptor("RW 2048 FLAT \"f-flat.vmdk\"\n   0\nRW 2048 FLAT \"base.raw\" 0")},
      {"glued.vmdk", descriptor("RW 2048 VMFSSPARSE\"s.vmdk\"", "vmfsSparse")},
      {"zero_and_ro.vmdk",
       descriptor("RW 2048 ZERO\nNOACCESS 5 FLAT \"base.raw\" 0\nRW 2048 VMFS \"f-flat.vmdk\"", "vmfs")},
      {"cid_in_parent.vmdk", "version=1\nparentCID=ffffffff\ncreateType=\"vmfs\"\nRW 2048 VMFS \"f-flat.vmdk\"\n"},
  };
  for (const auto& [name, text] : files) {
    write_file(name, text);
    const Read read = read_as_qemu(name);
    // The table lists no expected names, as the trace decides; this check keeps two empty sets
    // from passing for agreement.
    EXPECT_FALSE(read.named.empty()) << name;
  }
  // The two characters after parentFileNameHint are skipped unread, normally an equals sign and a
  // quote. Here they are a space and the equals sign, so the name is the one space left before the
  // next quote.
  EXPECT_EQ(read_file("hint_spacing.vmdk").named.back(), (Named{BACKING, " ", "vmdk"}));
  EXPECT_EQ(read_file("glued.vmdk").named, (std::vector<Named>{{EXTENT, "s.vmdk", "", ExtentKind::sparse}}));
}

TEST_F(RealContainers, AKdmvFileOfCapacity0OpensItsDescriptorsExtents) {
  // Sector 0 is the header, and the descriptor text must fit in the 20 sectors after it, 10240
  // bytes. The header's numbers are little-endian, so setting the lowest byte makes a 1.
  std::string image(21 * 512, '\0');
  image.replace(0, 4, "KDMV");
  image[4] = 1;   // version
  image[28] = 1;  // the descriptor at sector 1; the capacity stays 0
  const std::string text = descriptor("RW 2048 FLAT \"f-flat.vmdk\" 0\nparentFileNameHint=\"s.vmdk\"");
  image.replace(512, text.size(), text);
  write_file("k0.vmdk", image);
  const Read read = read_as_qemu("k0.vmdk");
  EXPECT_EQ(read.named,
            (std::vector<Named>{{EXTENT, "f-flat.vmdk", "", ExtentKind::flat}, {BACKING, "s.vmdk", "vmdk"}}));

  // As a sparse extent of another descriptor, QEMU would open its extents too.
  write_file("nested.vmdk", descriptor("RW 2048 SPARSE \"k0.vmdk\"", "twoGbMaxExtentSparse"));
  // The reader names k0.vmdk and does not look into it, while QEMU goes on to f-flat.vmdk.
  // read_as_qemu would therefore fail here; check_sparse_extent has to report such an extent as
  // unsupported.
  const Read nested = read_file("nested.vmdk");
  ASSERT_EQ(nested.named.size(), 1U);
  EXPECT_EQ(nested.named[0].extent, ExtentKind::sparse);
  FileSource extent("k0.vmdk");
  EXPECT_EQ(check_sparse_extent(extent).cause, ContainerCause::unsupported);
  EXPECT_TRUE(opened_by_qemu("nested.vmdk", "vmdk").count("f-flat.vmdk") == 1);
}

TEST_F(RealContainers, QemuRefusesWhatTheReaderCallsABadHeader) {
  // The 7 in number_below.vmdk is read across the line end as an offset, which a sparse extent
  // must not have. A FLAT extent needs one, though VMFS does without.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"number_below.vmdk", descriptor("RW 2048 SPARSE \"s.vmdk\"\n7 x", "twoGbMaxExtentSparse")},
      {"no_offset.vmdk", descriptor("RW 2048 FLAT \"f-flat.vmdk\"")},
      {"no_parent_cid.vmdk", "version=1\nCID=1\ncreateType=\"vmfs\"\nRW 2048 VMFS \"f-flat.vmdk\"\n"},
      {"open_hint.vmdk", descriptor("RW 2048 FLAT \"f-flat.vmdk\" 0\nparentFileNameHint=\"s.vmdk")},
      {"no_create_type.vmdk", "version=1\nCID=1\nparentCID=ffffffff\nRW 2048 VMFS \"f-flat.vmdk\"\n"},
  };
  for (const auto& [name, text] : files) {
    write_file(name, text);
    EXPECT_EQ(read_file(name).error.cause, ContainerCause::bad_header) << name;
    // The driver is named because QEMU, left to probe, could take the text for a raw image and
    // read it without complaint.
    const std::string command = "qemu-io -r -f vmdk -c 'read 0 512' " + name + " >/dev/null 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0) << name;
  }
}

TEST_F(RealContainers, AQcow2DataFileIsOpenedOnlyWithItsFeatureBit) {
  std::string image = read_text("dat.qcow2");
  // The bit of value 4 marks an external data file, so a low byte of 4 becomes 0. The name
  // data.raw stays in the image: the bit decides, not the name.
  image[79] = static_cast<char>(image[79] & ~4);  // the low byte of the incompatible features
  write_file("no_bit.qcow2", image);
  EXPECT_TRUE(read_as_qemu("no_bit.qcow2").named.empty());

  // A backing file name ends at its first NUL, for QEMU too.
  image = read_text("top.qcow2");
  const std::size_t at = image.find("base.raw");
  ASSERT_NE(at, std::string::npos);
  // The dot becomes a NUL while the stored length stays 8. No file called base is made, but the
  // attempt to open it is in the trace.
  image[at + 4] = '\0';
  write_file("nul.qcow2", image);
  EXPECT_EQ(read_as_qemu("nul.qcow2").named, (std::vector<Named>{{BACKING, "base", "raw"}}));
}

}  // namespace
}  // namespace zaruz
