// Container headers made byte by byte: each is read as QEMU 7.2 reads it, or
// refused for its own cause, never read past its bounds.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "container_tools.h"

namespace zaruz {
namespace {

using testing::bytes_of;
using testing::MemorySource;
using testing::Named;
using testing::put_be;
using testing::put_le;
using testing::put_text;

using testing::BACKING;
using testing::DATA_FILE;
using testing::EXTENT;

// The format stays empty: an extent line gives a type, compared here as `kind`, and no format
// name.
Named extent(std::string name, ExtentKind kind = ExtentKind::flat) { return {EXTENT, std::move(name), "", kind}; }

// A qcow2 image: its header, then its extensions, then its backing file name.
struct Qcow2 {
  std::uint32_t version = 3;
  std::uint32_t cluster_bits = 16;
  std::uint32_t header_length = 112;
  // Written for version 3 and later only, so a bit set here has no effect on a version 2 image.
  std::uint64_t incompatible = 0;
  std::uint32_t crypt_method = 0;
  // Pairs of magic and data, laid out in this order. Magic 0 with empty data comes out as the same
  // eight zero bytes as the end marker.
  std::vector<std::pair<std::uint32_t, std::string>> extensions{};
  bool end_marker = true;
  std::string backing{};
  std::uint64_t backing_offset = 0;  // 0: after the extensions, when there is a backing name
  // Overrides the length written in the header, so that it can disagree with the name's real size.
  // Unset, the real size is written.
  std::optional<std::uint32_t> backing_size{};
  // Three clusters of the default 65536 bytes. It is a least size: bytes() pads up to it but does
  // not cut an image that is already longer.
  std::size_t file_size = 3 * 65536;

  [[nodiscard]] std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> image;
    put_text(image, 0, "QFI\xFB");
    put_be(image, 4, version, 4);
    put_be(image, 20, cluster_bits, 4);
    put_be(image, 24, std::uint64_t{1} << 20U, 8);
    put_be(image, 32, crypt_method, 4);
    // A version 2 header ends at byte 72 and its extensions start there. From version 3 on they
    // start at `header_length`, which is written as given, even when it is too small or too large.
    std::size_t at = 72;
    if (version >= 3) {
      put_be(image, 72, incompatible, 8);
      put_be(image, 96, 4, 4);
      put_be(image, 100, header_length, 4);
      at = header_length;
    }
    for (const auto& [magic, data] : extensions) {
      put_be(image, at, magic, 4);
      put_be(image, at + 4, data.size(), 4);
      put_text(image, at + 8, data);
      // The length field holds the bare size, while the next extension starts at a multiple of 8
      // after the data. "raw" has length 3 but takes 8 + 8 bytes; empty data takes 8 and no
      // padding.
      at += 8 + (data.size() + 7) / 8 * 8;
    }
    if (end_marker) {
      put_be(image, at, 0, 8);
      at += 8;
    }
    // An explicit offset wins, even with an empty name; otherwise a name follows whatever was
    // written last. With the defaults and one name, that is 112 for the header plus 8 for the end
    // marker, so byte 120.
    const std::uint64_t offset = backing_offset != 0 ? backing_offset : (backing.empty() ? 0 : at);
    if (offset != 0) {
      put_be(image, 8, offset, 8);
      put_be(image, 16, backing_size.value_or(static_cast<std::uint32_t>(backing.size())), 4);
      // A name that starts past the wanted size is left out, because writing it would grow the
      // image up to the name and the offset would no longer lie past the file's end.
      if (offset < file_size) put_text(image, static_cast<std::size_t>(offset), backing);
    }
    if (image.size() < file_size) image.resize(file_size);
    return image;
  }
};

constexpr std::uint32_t BACKING_FORMAT = 0xE2792ACA;
constexpr std::uint32_t DATA_FILE_NAME = 0x44415441;
// Bit 2 of the incompatible features. The reader is expected to use a DATA_FILE_NAME extension
// only when this bit is set.
constexpr std::uint64_t INCOMPAT_DATA_FILE = 4;

// Makes the text of a VMDK descriptor. `parent` is inserted as it stands before the createType
// line, so it must bring its own line end; `extents` gets one appended. The lines that follow the
// extents matter to the cases, since a field missing from the last extent is looked for in them.
std::string descriptor(const std::string& extents, const std::string& create_type = "monolithicFlat",
                       const std::string& parent = "") {
  return "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n" + parent + "createType=\"" +
         create_type + "\"\n\n# Extent description\n" + extents +
         "\n# The Disk Data Base\n#DDB\n\nddb.adapterType = \"ide\"\n";
}

// A KDMV sparse file of `capacity` sectors whose descriptor, at sector 1, is `text`.
std::vector<std::uint8_t> kdmv(std::uint64_t capacity, const std::string& text, std::uint64_t descriptor_sector = 1) {
  std::vector<std::uint8_t> image;
  put_text(image, 0, "KDMV");
  put_le(image, 4, 1, 4);
  put_le(image, 8, 3, 4);
  put_le(image, 12, capacity, 8);
  put_le(image, 20, 128, 8);
  // Only the header's pointer follows `descriptor_sector`. The text itself goes to byte 512 in any
  // case, so a sector other than 1 makes the two disagree.
  put_le(image, 28, descriptor_sector, 8);
  put_le(image, 36, 20, 8);
  put_le(image, 44, 512, 4);
  put_text(image, 512, text);
  // One sector of header and the 20 sectors given for the descriptor: 21 * 512 = 10752 bytes. A
  // longer text keeps its full length.
  image.resize(std::max<std::size_t>(image.size(), 21 * 512));
  return image;
}

std::vector<std::uint8_t> vhd(std::uint32_t disk_type, bool right_checksum = true) {
  std::vector<std::uint8_t> image(1536);
  put_text(image, 0, "conectix");
  put_be(image, 16, 512, 8);
  put_be(image, 60, disk_type, 4);
  // The sum runs over the 512 footer bytes while the checksum field is still zero, so every other
  // footer field has to be written before this loop and the checksum after it.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += image[i];
  // The right value is the complement of the sum. The bare sum serves as the wrong one, as a
  // number never equals its own complement.
  put_be(image, 64, right_checksum ? ~sum : sum, 4);
  // Lies past the 512 bytes summed above, so a test can change or cut this header and keep a right
  // checksum.
  put_text(image, 512, "cxsparse");
  return image;
}

std::vector<std::uint8_t> vdi(std::uint32_t version, std::size_t uuid_at = 0) {
  std::vector<std::uint8_t> image(1024);
  put_text(image, 0, "<<< QEMU VM Virtual Disk Image >>>\n");
  put_le(image, 0x40, 0xbeda107f, 4);
  put_le(image, 0x44, version, 4);
  // One nonzero byte, the fourth of the UUID, is enough to make it count as set. A check of the
  // first byte alone would miss it. With `uuid_at` 0 the UUIDs stay zero.
  if (uuid_at != 0) image[uuid_at + 3] = 0x5a;
  return image;
}

// A VHDX whose region table leads to a metadata table with the file parameters.
std::vector<std::uint8_t> vhdx(std::uint32_t data_bits, std::uint32_t metadata_entries = 1) {
  constexpr std::uint8_t METADATA[] = {0x06, 0xa2, 0x7c, 0x8b, 0x90, 0x47, 0x9a, 0x4b,
                                       0xb8, 0xfe, 0x57, 0x5f, 0x05, 0x0f, 0x88, 0x6e};
  constexpr std::uint8_t PARAMETERS[] = {0x37, 0x67, 0xa1, 0xca, 0x36, 0xfa, 0x43, 0x4d,
                                         0xb3, 0xb6, 0x33, 0xf0, 0xaa, 0x44, 0xe7, 0x6b};
  std::vector<std::uint8_t> image;
  put_text(image, 0, "vhdxfile");
  constexpr std::size_t TABLE = 0x30000;
  put_text(image, TABLE, "regi");
  // Two entries of 32 bytes follow the 16-byte table header, at +16 and +48. The metadata region
  // comes second, so a reader has to walk past the BAT to find it.
  put_le(image, TABLE + 8, 2, 4);
  put_le(image, TABLE + 16, 0x2dc27766, 4);  // the BAT's GUID, as it begins
  put_le(image, TABLE + 32, 0x200000, 8);
  put_text(image, TABLE + 48, std::string_view(reinterpret_cast<const char*>(METADATA), 16));
  put_le(image, TABLE + 64, 0x40000, 8);
  put_text(image, 0x40000, "metadata");
  put_le(image, 0x40000 + 10, metadata_entries, 2);
  for (std::uint32_t i = 0; i < metadata_entries; ++i) {
    put_text(image, 0x40000 + 32 + 32 * i, std::string_view(reinterpret_cast<const char*>(PARAMETERS), 16));
    // An item's offset counts from the start of the metadata region: 0x40000 + 0x10000 = 0x50000,
    // where the parameters are written below. Repeated entries all lead to that same place.
    put_le(image, 0x40000 + 48 + 32 * i, 0x10000, 4);
  }
  put_le(image, 0x50000, 1U << 25U, 4);
  // Value 2, bit 1, marks a disk that has a parent. The parameters are written even with no
  // metadata entries, but then nothing leads to them.
  put_le(image, 0x50004, data_bits, 4);
  return image;
}

struct Outcome {
  ContainerError error;
  ContainerFormat format;
  std::vector<Named> named;
};

// Reads an image held in memory and copies the names out as strings, so the outcome does not
// depend on `facts`, which ends with this call.
Outcome read_bytes(std::vector<std::uint8_t> bytes) {
  MemorySource source(std::move(bytes));
  ContainerFacts facts;
  Outcome outcome;
  outcome.error = read_container(source, facts);
  outcome.format = facts.format;
  outcome.named = testing::named_of(facts);
  return outcome;
}

struct Case {
  const char* what;
  // A function rather than the bytes, so each image is built only when its own case runs. Makers
  // that capture by reference rely on the test's locals, which outlive the call to expect_cases.
  std::function<std::vector<std::uint8_t>()> make;
  ContainerCause cause;
  // Left empty, the detail is not compared, so such a case pins down the cause alone.
  std::string_view detail;  // when the cause has one
  std::vector<Named> named;
};

// Runs each case through read_bytes. The checks are EXPECTs, so one failing case does not stop
// those after it, and the trace tells which case failed. Names are compared for refused images
// too: a case with an error cause and an empty list also demands that nothing was named.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = read_bytes(c.make());
    EXPECT_EQ(outcome.error.cause, c.cause)
        << container_cause_text(outcome.error.cause) << ": " << outcome.error.detail;
    if (!c.detail.empty()) {
      EXPECT_EQ(outcome.error.detail, c.detail);
    }
    EXPECT_EQ(outcome.named, c.named);
  }
}

// Most images differ from a valid one in a single field, so that one check decides the outcome.
// Where two limits are close, the values pick one: offset 60000 is inside the first 65536-byte
// cluster but past a 4096-byte file, which is a short header, while 70000 is past the cluster in a
// file that is long enough, which is a bad header. Likewise 65530 + 10 = 65540 passes the
// cluster's end by 4 bytes.
TEST(HostileContainers, Qcow2HeadersAreReadAsQemuReadsThem) {
  using C = ContainerCause;
  const std::string long_name(5000, 'n');
  expect_cases({
      {"a plain backing file",
       [] { return Qcow2{.backing = "base.raw"}.bytes(); },
       C::none,
       {},
       {{BACKING, "base.raw", ""}}},
      {"version 2, with a format",
       [] {
         // With version 2 the extensions start at byte 72, so this fails if the walk takes its
         // start from the header length field, which this header does not have.
         return Qcow2{.version = 2, .extensions = {{BACKING_FORMAT, "raw"}}, .backing = "b"}.bytes();
       },
       C::none,
       {},
       {{BACKING, "b", "raw"}}},
      {"the last backing format wins",
       [] {
         return Qcow2{.extensions = {{BACKING_FORMAT, "qcow2"}, {BACKING_FORMAT, "raw"}}, .backing = "b"}.bytes();
       },
       C::none,
       {},
       {{BACKING, "b", "raw"}}},
      {"a backing format ends at its NUL",
       [] {
         // The explicit length 7 keeps the NUL and the bytes after it; a plain literal would stop
         // at "raw" and the case would test nothing.
         return Qcow2{.extensions = {{BACKING_FORMAT, std::string("raw\0xyz", 7)}}, .backing = "b"}.bytes();
       },
       C::none,
       {},
       {{BACKING, "b", "raw"}}},
      {"a backing name ends at its NUL",
       [] { return Qcow2{.backing = std::string("a\0b", 3)}.bytes(); },
       C::none,
       {},
       {{BACKING, "a", ""}}},
      {"an empty backing name is none",
       [] { return Qcow2{.backing_offset = 512, .backing_size = 0}.bytes(); },
       C::none,
       {},
       {}},
      {"a backing name kept byte for byte",
       [] { return Qcow2{.backing = " ../odd name\t\xE9.img "}.bytes(); },
       C::none,
       {},
       {{BACKING, " ../odd name\t\xE9.img ", ""}}},
      {"a data file with its feature bit",
       [] {
         // The data file is expected ahead of the backing file, and the comparison is ordered.
         return Qcow2{.incompatible = INCOMPAT_DATA_FILE, .extensions = {{DATA_FILE_NAME, "data.raw"}}, .backing = "b"}
             .bytes();
       },
       C::none,
       {},
       {{DATA_FILE, "data.raw", ""}, {BACKING, "b", ""}}},
      {"a data file name without its bit is not opened",
       [] {
         return Qcow2{.extensions = {{DATA_FILE_NAME, "data.raw"}}}.bytes();
       },
       C::none,
       {},
       {}},
      {"a data file bit without a name",
       [] { return Qcow2{.incompatible = INCOMPAT_DATA_FILE}.bytes(); },
       C::unsupported,
       "an external data file that the image does not name",
       {}},
      {"an empty data file name",
       [] {
         // Four NUL bytes make an extension that is present and not empty, yet whose name ends at
         // once. That is told apart from a missing name: a bad header here, unsupported there.
         return Qcow2{.incompatible = INCOMPAT_DATA_FILE, .extensions = {{DATA_FILE_NAME, std::string(4, '\0')}}}
             .bytes();
       },
       C::bad_header,
       "an empty external data file name",
       {}},
      {"a data file name past a path's length",
       [&long_name] {
         return Qcow2{.incompatible = INCOMPAT_DATA_FILE, .extensions = {{DATA_FILE_NAME, long_name}}}.bytes();
       },
       C::name_too_long,
       {},
       {}},
      {"extensions after the end marker are not read",
       [] {
         // The builder's own end marker is off because the first extension stands in for it. The
         // data file name then lies right behind the marker, at byte 120, and reading on would
         // find it.
         Qcow2 image{.incompatible = INCOMPAT_DATA_FILE, .end_marker = false};
         image.extensions = {{0, ""}, {DATA_FILE_NAME, "late.raw"}};
         return image.bytes();
       },
       C::unsupported,
       "an external data file that the image does not name",
       {}},
      {"unknown extensions are passed over",
       [] {
         return Qcow2{.extensions = {{0x12345678, "whatever"}, {BACKING_FORMAT, "raw"}}, .backing = "b"}.bytes();
       },
       C::none,
       {},
       {{BACKING, "b", "raw"}}},
      {"a truncated header",
       [] {
         auto bytes = Qcow2{}.bytes();
         // Shorter than the 72 bytes of even a version 2 header, though the magic and the version
         // are still there.
         bytes.resize(50);
         return bytes;
       },
       C::short_header,
       {},
       {}},
      {"a version 3 header cut at 90 bytes",
       [] {
         auto bytes = Qcow2{}.bytes();
         // Enough for version 2's 72 bytes but not for version 3, whose header length field alone
         // ends at byte 104. The needed size therefore depends on the version.
         bytes.resize(90);
         return bytes;
       },
       C::short_header,
       {},
       {}},
      {"the backing offset past the end",
       [] { return Qcow2{.backing = "far", .backing_offset = 60000, .file_size = 4096}.bytes(); },
       C::short_header,
       {},
       {}},
      {"the backing offset past the first cluster",
       [] { return Qcow2{.backing = "b", .backing_offset = 70000}.bytes(); },
       C::bad_header,
       "a backing file name past the first cluster",
       {}},
      {"a backing name that runs past the first cluster",
       [] { return Qcow2{.backing = "b", .backing_offset = 65530, .backing_size = 10}.bytes(); },
       C::bad_header,
       "a backing file name past the first cluster",
       {}},
      {"a huge backing name length",
       [] { return Qcow2{.backing = "b", .backing_size = 0xFFFFFFFF}.bytes(); },
       C::name_too_long,
       "a backing file name past QEMU's 1023 bytes",
       {}},
      {"a backing name of 1023 bytes",
       [] { return Qcow2{.backing = std::string(1023, 'x')}.bytes(); },
       C::none,
       {},
       {{BACKING, std::string(1023, 'x'), ""}}},
      {"a backing name of 1024 bytes",
       [] { return Qcow2{.backing = std::string(1024, 'x')}.bytes(); },
       C::name_too_long,
       {},
       {}},
      {"an extension that runs past the header's end",
       [] {
         // The backing name's offset bounds the extensions. This one starts at 112, its data at
         // 120, and 100 bytes reach 220, past the bound of 200.
         Qcow2 image{.backing = "b", .backing_offset = 200};
         image.extensions = {{0x12345678, std::string(100, 'e')}};
         return image.bytes();
       },
       C::bad_header,
       "a qcow2 header extension past the header's end",
       {}},
      {"an extension length near 2^32",
       [] {
         auto bytes = Qcow2{}.bytes();
         // Patched in afterwards because the builder takes each length from real data. 0xFFFFFFF8
         // plus the 8 bytes of the extension's head is 2^32, which in 32 bits wraps to 0 and would
         // leave a walk standing still.
         put_be(bytes, 112, 0x12345678, 4);
         put_be(bytes, 116, 0xFFFFFFF8, 4);
         return bytes;
       },
       C::bad_header,
       "a qcow2 header extension past the header's end",
       {}},
      {"a backing format of 16 bytes",
       [] {
         // One byte more than fits: 15 is the longest format name accepted.
         return Qcow2{.extensions = {{BACKING_FORMAT, std::string(16, 'f')}}, .backing = "b"}.bytes();
       },
       C::bad_header,
       "a backing format name of 16 bytes or more",
       {}},
      {"version 1 is no qcow2", [] { return Qcow2{.version = 1}.bytes(); }, C::none, {}, {}},
      {"version 4",
       [] { return Qcow2{.version = 4}.bytes(); },
       C::unsupported,
       "a qcow2 version other than 2 and 3",
       {}},
      {"an unknown incompatible feature",
       [] { return Qcow2{.incompatible = 1U << 5U}.bytes(); },
       C::unsupported,
       "a qcow2 feature that QEMU does not know",
       {}},
      {"a cluster size of 2^8", [] { return Qcow2{.cluster_bits = 8}.bytes(); }, C::bad_header, {}, {}},
      {"a cluster size of 2^22", [] { return Qcow2{.cluster_bits = 22}.bytes(); }, C::bad_header, {}, {}},
      {"a header length of 100", [] { return Qcow2{.header_length = 100}.bytes(); }, C::bad_header, {}, {}},
      {"a header longer than its cluster",
       [] { return Qcow2{.cluster_bits = 9, .header_length = 600}.bytes(); },
       C::bad_header,
       "a qcow2 header longer than its cluster",
       {}},
      {"encryption", [] { return Qcow2{.crypt_method = 1, .backing = "b"}.bytes(); }, C::encrypted, {}, {}},
  });
}

// The cases follow from how sscanf scans. Leading white space, line ends included, is skipped, so
// an attempt at a blank line reads the extent after it: an empty line, a line of blanks and the
// line itself give three entries. A type field takes at most 10 characters, so VMFSSPARSE stops
// right before a glued quote and matches, while SPARSE"glu swallows the quote and the line is no
// extent line.
TEST(HostileContainers, ExtentLinesAreReadAsQemusSscanfReadsThem) {
  using C = ContainerCause;
  // The inner lambda holds its own copy of the text, so the maker stays valid after desc returns.
  const auto desc = [](const std::string& extents) { return [extents] { return bytes_of(descriptor(extents)); }; };
  const std::string name_511(511, 'a');
  // At 512 the scan takes 511 bytes and then misses the closing quote, so no offset is read. A
  // sparse line needs none and would go on with a cut name, hence name_too_long; a flat line lacks
  // its offset and is a bad header.
  const std::string name_512(512, 'a');
  expect_cases({
      {"a flat extent", desc("RW 2048 FLAT \"d-flat.vmdk\" 0"), C::none, {}, {extent("d-flat.vmdk")}},
      {"spaces and a tab kept in a name", desc("RW 2048 FLAT \" a b\tc \" 0"), C::none, {}, {extent(" a b\tc ")}},
      {"CR LF line ends",
       desc("RW 2048 FLAT \"crlf.img\" 0\r\nRW 8 SPARSE \"s.vmdk\"\r"),
       C::none,
       {},
       {extent("crlf.img"), extent("s.vmdk", ExtentKind::sparse)}},
      {"every type QEMU opens",
       desc("RW 1 FLAT \"f\" 0\nRW 1 SPARSE \"s\"\nRW 1 VMFS \"v\"\nRW 1 VMFSSPARSE \"vs\"\nRW 1 SESPARSE \"se\""),
       C::none,
       {},
       {extent("f"), extent("s", ExtentKind::sparse), extent("v"), extent("vs", ExtentKind::sparse),
        extent("se", ExtentKind::se_sparse)}},
      {"ZERO, RDONLY, NOACCESS and 0 sectors are left out",
       desc("RW 100 ZERO\nRDONLY 100 FLAT \"r\" 0\nNOACCESS 100 FLAT \"n\" 0\nRW 0 FLAT \"z\" 0\nRW -3 SPARSE \"m\""),
       C::none,
       {},
       {}},
      {"a signed sector count", desc("RW +100 SPARSE \"p\""), C::none, {}, {extent("p", ExtentKind::sparse)}},
      {"an empty name is no extent line", desc("RW 100 FLAT \"\" 0"), C::none, {}, {}},
      {"single quotes are no quotes", desc("RW 100 SPARSE 'x'"), C::none, {}, {}},
      {"a type longer than 10 letters", desc("RW 100 VMFSSPARSEX \"q\""), C::none, {}, {}},
      {"a type glued to its name", desc("RW 100 SPARSE\"glued\""), C::none, {}, {}},
      {"a type of 10 letters glued to its name",
       desc("RW 100 VMFSSPARSE\"g\""),
       C::none,
       {},
       {extent("g", ExtentKind::sparse)}},
      {"what follows the closing quote",
       desc("RW 100 SPARSE \"x\"y\""),
       C::none,
       {},
       {extent("x", ExtentKind::sparse)}},
      {"an unclosed quote", desc("RW 100 FLAT \"open 0"), C::bad_header, "an invalid VMDK extent line", {}},
      {"a flat extent without its offset", desc("RW 100 FLAT \"f\""), C::bad_header, "an invalid VMDK extent line", {}},
      {"a negative offset", desc("RW 100 FLAT \"f\" -5"), C::bad_header, "an invalid VMDK extent line", {}},
      {"a VMFS extent with an offset", desc("RW 100 VMFS \"v\" 0"), C::bad_header, "an invalid VMDK extent line", {}},
      {"a sparse extent with a number after it", desc("RW 100 SPARSE \"s\" 7"), C::bad_header, {}, {}},
      {"a number on the next line counts as the offset", desc("RW 100 SPARSE \"s\"\n7 RW"), C::bad_header, {}, {}},
      {"an offset on the next line", desc("RW 100 FLAT \"f\"\n  9"), C::none, {}, {extent("f")}},
      {"a ZERO line with a name and an offset", desc("RW 100 ZERO \"z\" 0"), C::bad_header, {}, {}},
      {"a blank line before an extent line lists it again",
       desc("\n \t\nRW 100 FLAT \"f\" 0"),
       C::none,
       {},
       {extent("f"), extent("f"), extent("f")}},
      {"a line that sscanf reads across lines", desc("RW\n100\nFLAT\n\"f\"\n0"), C::none, {}, {extent("f")}},
      {"a name of 511 bytes",
       desc("RW 100 SPARSE \"" + name_511 + "\""),
       C::none,
       {},
       {extent(name_511, ExtentKind::sparse)}},
      {"a name of 512 bytes, which QEMU would cut",
       desc("RW 100 SPARSE \"" + name_512 + "\""),
       C::name_too_long,
       "an extent name past the 511 bytes QEMU reads",
       {}},
      {"a flat name of 512 bytes, which QEMU refuses",
       desc("RW 100 FLAT \"" + name_512 + "\" 0"),
       C::bad_header,
       {},
       {}},
      {"the descriptor ends at its first NUL",
       [] { return bytes_of(descriptor(std::string("RW 1 FLAT \"a\" 0\n\0RW 1 FLAT \"b\" 0", 32))); },
       C::none,
       {},
       {extent("a")}},
  });
}

// Keys are found by searching the text, not by parsing lines. A createType inside a comment
// therefore counts if it comes first, and without a CID line the search for it hits the end of
// parentCID and takes that value.
TEST(HostileContainers, DescriptorsAreBoundedAndCheckedAsQemuChecksThem) {
  using C = ContainerCause;
  std::string sixty_four;
  // Each line brings its own line end, so the case with 65 extents can append one more line
  // directly.
  for (int i = 0; i < 64; ++i) sixty_four += "RW 1 FLAT \"e" + std::to_string(i) + "\" 0\n";
  std::vector<Named> all;
  for (int i = 0; i < 64; ++i) all.push_back(extent("e" + std::to_string(i)));
  // The trailing # starts a comment line, so the filler that brings the text to an exact size adds
  // no extent or key. The limit is on the text and not the file: with a NUL after `padded`, 100000
  // more bytes do no harm.
  const std::string padded = descriptor("RW 1 FLAT \"a\" 0") + "#";
  expect_cases({
      {"64 extents", [&] { return bytes_of(descriptor(sixty_four)); }, C::none, {}, all},
      {"65 extents",
       [&] { return bytes_of(descriptor(sixty_four + "RW 1 FLAT \"last\" 0")); },
       C::too_many_extents,
       {},
       {}},
      {"a descriptor of 65536 bytes",
       [&] { return bytes_of(padded + std::string(65536 - padded.size(), 'x')); },
       C::none,
       {},
       {extent("a")}},
      {"a descriptor of 65537 bytes",
       [&] { return bytes_of(padded + std::string(65537 - padded.size(), 'x')); },
       C::descriptor_too_large,
       {},
       {}},
      {"a large file whose descriptor ends at a NUL",
       [&] { return bytes_of(padded + std::string(1, '\0') + std::string(100000, 'x')); },
       C::none,
       {},
       {extent("a")}},
      {"no createType",
       [] { return bytes_of("# Disk DescriptorFile\nversion=1\nCID=1\nparentCID=ffffffff\nRW 1 FLAT \"a\" 0\n"); },
       C::bad_header,
       "a VMDK descriptor without a createType QEMU reads",
       {}},
      {"a createType without its closing quote",
       [] { return bytes_of("version=1\nCID=1\nparentCID=ffffffff\ncreateType=\"monolithicFlat\n"); },
       C::bad_header,
       {},
       {}},
      {"a createType of 128 bytes",
       [] { return bytes_of(descriptor("RW 1 FLAT \"a\" 0", std::string(128, 't'))); },
       C::bad_header,
       {},
       {}},
      {"monolithicSparse in a descriptor file",
       [] { return bytes_of(descriptor("RW 1 SPARSE \"a\"", "monolithicSparse")); },
       C::unsupported,
       "a VMDK descriptor of a createType QEMU does not open",
       {}},
      {"the first createType counts",
       [] { return bytes_of("version=1\n# createType=\"streamOptimized\"\n" + descriptor("RW 1 FLAT \"a\" 0")); },
       C::unsupported,
       {},
       {}},
      {"no CID but a parentCID, whose CID QEMU takes",
       [] { return bytes_of("version=1\nparentCID=ffffffff\ncreateType=\"vmfs\"\nRW 1 VMFS \"a\"\n"); },
       C::none,
       {},
       {extent("a")}},
      {"no parentCID",
       [] { return bytes_of("version=1\nCID=1\ncreateType=\"vmfs\"\nRW 1 VMFS \"a\"\n"); },
       C::bad_header,
       "a VMDK descriptor without a parentCID QEMU reads",
       {}},
      {"a CID that is no number",
       [] { return bytes_of("version=1\nCID=zz\nparentCID=ffffffff\ncreateType=\"vmfs\"\nRW 1 VMFS \"a\"\n"); },
       C::bad_header,
       "a VMDK descriptor without a CID QEMU reads",
       {}},
  });
}

// The hint is also found by search, and its name starts two characters after the key and runs to
// the next quote. In `parentFileNameHint = "x"` the skipped two are the space and the equals sign,
// so the name is the single space before the first quote. Line breaks do not end a name.
TEST(HostileContainers, TheParentHintIsFoundAsQemuFindsIt) {
  using C = ContainerCause;
  // Puts the hint ahead of createType, whose quotes would close a hint left open. The cases for an
  // unclosed or cut hint therefore append theirs to the end of the descriptor instead.
  const auto with_parent = [](const std::string& parent) {
    return [parent] { return bytes_of(descriptor("RW 1 FLAT \"a\" 0", "monolithicFlat", parent)); };
  };
  expect_cases({
      {"a parent",
       with_parent("parentFileNameHint=\"base.vmdk\"\n"),
       C::none,
       {},
       {extent("a"), {BACKING, "base.vmdk", "vmdk"}}},
      {"an empty hint is no parent", with_parent("parentFileNameHint=\"\"\n"), C::none, {}, {extent("a")}},
      {"the two characters after the key are skipped whatever they are",
       with_parent("parentFileNameHint = \"x\"\n"),
       C::none,
       {},
       {extent("a"), {BACKING, " ", "vmdk"}}},
      {"a hint in a comment counts",
       with_parent("# parentFileNameHint=\"c.vmdk\"\n"),
       C::none,
       {},
       {extent("a"), {BACKING, "c.vmdk", "vmdk"}}},
      {"a name with a line break",
       with_parent("parentFileNameHint=\"two\nlines\"\n"),
       C::none,
       {},
       {extent("a"), {BACKING, "two\nlines", "vmdk"}}},
      {"no closing quote",
       [] { return bytes_of(descriptor("RW 1 FLAT \"a\" 0") + "parentFileNameHint=\"open\n"); },
       C::bad_header,
       "a parentFileNameHint without its closing quote",
       {}},
      {"a hint at the very end",
       [] { return bytes_of(descriptor("RW 1 FLAT \"a\" 0") + "parentFileNameHint"); },
       C::bad_header,
       "a parentFileNameHint cut by the descriptor's end",
       {}},
      {"a hint past the first 10240 bytes is not read",
       [] {
         // The filler alone is 10240 bytes, so the key starts past that limit wherever the
         // descriptor ends. The extent is still listed: the limit holds for the hint's search, not
         // for the descriptor.
         return bytes_of(descriptor("RW 1 FLAT \"a\" 0") + std::string(10240, '#') + "parentFileNameHint=\"far\"");
       },
       C::none,
       {},
       {extent("a")}},
      {"a name of 4095 bytes",
       with_parent("parentFileNameHint=\"" + std::string(4095, 'p') + "\"\n"),
       C::none,
       {},
       {extent("a"), {BACKING, std::string(4095, 'p'), "vmdk"}}},
      {"a name of 4096 bytes",
       with_parent("parentFileNameHint=\"" + std::string(4096, 'p') + "\"\n"),
       C::name_too_long,
       "a parentFileNameHint past QEMU's 4095 bytes",
       {}},
  });
}

// The capacity decides what a KDMV file names. Nonzero, the file holds the data itself, and only a
// parent is listed; zero, its embedded descriptor is read like a descriptor file, with its
// extents, its parent and the same limits on createType. That is why monolithicSparse passes with
// 2048 sectors and is unsupported with 0.
TEST(HostileContainers, SparseVmdkFilesNameTheirParentAndAnEmbeddedDescriptorsExtents) {
  using C = ContainerCause;
  const std::string own = descriptor("RW 2048 SPARSE \"self.vmdk\"", "monolithicSparse");
  const std::string embedded =
      descriptor("RW 2048 FLAT \"x-flat.vmdk\" 0", "monolithicFlat", "parentFileNameHint=\"p.vmdk\"\n");
  expect_cases({
      {"its own extent", [&] { return kdmv(2048, own); }, C::none, {}, {}},
      {"its own extent, with a parent",
       [&] { return kdmv(2048, descriptor("RW 2048 SPARSE \"s\"", "monolithicSparse", "parentFileNameHint=\"p\"\n")); },
       C::none,
       {},
       {{BACKING, "p", "vmdk"}}},
      {"capacity 0 and a descriptor",
       [&] { return kdmv(0, embedded); },
       C::none,
       {},
       {extent("x-flat.vmdk"), {BACKING, "p.vmdk", "vmdk"}}},
      {"the parent is read at byte 0x200 whatever the header says",
       [&] {
         auto image = kdmv(2048, own, 5);
         // Sector 5 is byte 2560, still within 10240 bytes of 0x200. The second hint stays unseen
         // because the zeros after the first text end it.
         put_text(image, 5 * 512, descriptor("", "x", "parentFileNameHint=\"elsewhere\"\n"));
         return image;
       },
       C::none,
       {},
       {}},
      {"capacity 0 with a descriptor past the end",
       [&] { return kdmv(0, embedded, 1000); },
       C::bad_header,
       "a VMDK descriptor past the file's end",
       {}},
      {"capacity 0 with a monolithicSparse descriptor", [&] { return kdmv(0, own); }, C::unsupported, {}, {}},
      {"a truncated KDMV header", [] { return bytes_of("KDMV\1\0\0\0\3\0\0\0"); }, C::short_header, {}, {}},
      {"a KDMV file without CIDs at 0x200", [] { return kdmv(2048, ""); }, C::bad_header, {}, {}},
      {"a COWD file",
       [&] {
         auto image = kdmv(2048, own);
         // Only the magic changes; the rest keeps the KDMV layout. Nothing is expected to be
         // named.
         put_text(image, 0, "COWD");
         return image;
       },
       C::none,
       {},
       {}},
  });
}

// check_sparse_extent looks at a file that a descriptor lists as a sparse extent. With capacity 0
// such a file would name further files of its own, as the embedded descriptor cases above show, so
// it is refused rather than followed.
TEST(HostileContainers, ASparseExtentThatHoldsADescriptorIsRefused) {
  const auto check = [](std::vector<std::uint8_t> bytes) {
    MemorySource source(std::move(bytes));
    return check_sparse_extent(source);
  };
  const std::string text = descriptor("RW 1 FLAT \"more\" 0");
  // The text names another extent, but with a nonzero capacity it does not count.
  EXPECT_TRUE(check(kdmv(2048, text)).ok());
  std::vector<std::uint8_t> cowd = kdmv(2048, text);
  put_text(cowd, 0, "COWD");
  EXPECT_TRUE(check(cowd).ok());
  const ContainerError nested = check(kdmv(0, text));
  EXPECT_EQ(nested.cause, ContainerCause::unsupported);
  EXPECT_EQ(nested.detail, "a sparse extent that holds a descriptor of its own");
  // A bare descriptor file is a vmdk to read_container, but it has no sparse magic and so cannot
  // be a sparse extent.
  EXPECT_EQ(check(bytes_of(text)).cause, ContainerCause::bad_header);
  // Two bytes cannot hold a magic, and the next check has the magic but only 8 bytes of header.
  // Both are short headers, unlike a whole but different magic.
  EXPECT_EQ(check(bytes_of("KD")).cause, ContainerCause::short_header);
  EXPECT_EQ(check(bytes_of("KDMV\1\0\0\0")).cause, ContainerCause::short_header);
}

TEST(HostileContainers, OtherFormatsAreRefusedWhereQemuRefusesThemOrReadsThemWrongly) {
  using C = ContainerCause;
  expect_cases({
      {"a dynamic VHD", [] { return vhd(3); }, C::none, {}, {}},
      {"a differencing VHD", [] { return vhd(4); }, C::unsupported, "a differencing VHD", {}},
      {"a wrong VHD checksum", [] { return vhd(3, false); }, C::bad_header, "a VHD footer whose checksum is wrong", {}},
      {"no dynamic disk header",
       [] {
         auto image = vhd(3);
         // The checksum covers the first 512 bytes only and stays right, so the refusal comes from
         // this header and not from the footer.
         put_text(image, 512, "xxxxxxxx");
         return image;
       },
       C::bad_header,
       {},
       {}},
      {"a dynamic disk header past the end",
       [] {
         auto image = vhd(3);
         // Keeps the whole footer and the first 4 bytes of "cxsparse". The missing rest is a bad
         // header, whereas a cut within the footer itself, as in the next case, is a short one.
         image.resize(516);
         return image;
       },
       C::bad_header,
       {},
       {}},
      {"a truncated VHD footer",
       [] {
         auto image = vhd(3);
         image.resize(300);
         return image;
       },
       C::short_header,
       {},
       {}},
      {"a VDI", [] { return vdi(0x00010001); }, C::none, {}, {}},
      {"a VDI of version 1.0", [] { return vdi(0x00010000); }, C::unsupported, {}, {}},
      {"a differencing VDI", [] { return vdi(0x00010001, 0x1B8); }, C::unsupported, "a differencing VDI", {}},
      {"a linked VDI", [] { return vdi(0x00010001, 0x1A8); }, C::unsupported, {}, {}},
      {"a truncated VDI header",
       [] {
         auto image = vdi(0x00010001);
         // The signature at 0x40 and the version at 0x44 remain, but the UUIDs at 0x1A8 and 0x1B8
         // are gone, so whether the disk has a parent cannot be told.
         image.resize(300);
         return image;
       },
       C::short_header,
       {},
       {}},
      {"a VHDX", [] { return vhdx(0); }, C::none, {}, {}},
      {"a differencing VHDX", [] { return vhdx(2); }, C::unsupported, "a differencing VHDX", {}},
      {"two file parameters items", [] { return vhdx(0, 2); }, C::bad_header, {}, {}},
      {"no file parameters item", [] { return vhdx(0, 0); }, C::bad_header, {}, {}},
      {"a VHDX cut before its region table",
       [] {
         auto image = vhdx(0);
         // Leaves the magic at byte 0, so the format is still told, while the region table at
         // 0x30000 is cut off.
         image.resize(4096);
         return image;
       },
       C::short_header,
       {},
       {}},
      {"LUKS",
       [] { return bytes_of(std::string("LUKS\xBA\xBE\0\1", 8) + std::string(1000, '\0')); },
       C::encrypted,
       {},
       {}},
      {"a raw file", [] { return std::vector<std::uint8_t>(4096, 0xF6); }, C::none, {}, {}},
      {"an empty file", [] { return std::vector<std::uint8_t>(); }, C::none, {}, {}},
  });
}

TEST(HostileContainers, AFailedReadIsReportedWithItsErrno) {
  MemorySource source(Qcow2{.backing = "b"}.bytes());
  source.fail_errno = EIO;
  source.fail_from = 300;
  ContainerFacts facts;
  const ContainerError error = read_container(source, facts);
  EXPECT_EQ(error.cause, ContainerCause::read_failed);
  EXPECT_EQ(error.error, EIO);
  // The read fails before a format is told, so none is reported. A refusal after that point keeps
  // the format, as the next test shows.
  EXPECT_EQ(facts.format, ContainerFormat::none);
  EXPECT_EQ(facts.named_count, 0U);
}

TEST(HostileContainers, AnErrorLeavesTheFormatAndNamesNothing) {
  // The first extent is valid. The second lacks its offset, and the comment line that descriptor()
  // puts after it supplies no number, so the error comes when one name has already been read.
  MemorySource source(bytes_of(descriptor("RW 1 FLAT \"a\" 0\nRW 1 FLAT \"b\"")));
  ContainerFacts facts;
  EXPECT_EQ(read_container(source, facts).cause, ContainerCause::bad_header);
  EXPECT_EQ(facts.format, ContainerFormat::vmdk);
  // The names are all or nothing: a caller that looks at the count after an error does not find
  // the first extent left over.
  EXPECT_EQ(facts.named_count, 0U);
}

TEST(HostileContainers, AQcow2ExtensionWalkReadsThroughAWindow) {
  // Empty unknown extensions fill the first cluster: one read of 2048 bytes for the
  // format, then one of a window per 4096 bytes.
  std::vector<std::uint8_t> image = Qcow2{}.bytes();
  // Overwrites the end marker too, so the walk has to go on to the cluster's end. That makes
  // (65536 - 112) / 8 = 8178 extensions of length 0.
  for (std::size_t at = 112; at + 8 <= 65536; at += 8) put_be(image, at, 0x11111111, 4);
  MemorySource source(image);
  ContainerFacts facts;
  ASSERT_TRUE(read_container(source, facts).ok());
  // Sixteen windows of 4096 bytes cover the cluster, and one read goes to the format; 20 leaves a
  // little room. A read for each extension would be in the thousands.
  EXPECT_LE(source.reads.size(), 20U);
}

// Fills raw storage with a pattern, constructs the facts in it and looks for the pattern inside a
// name buffer. If construction cleared the buffers, the byte would be 0. The lengths and the count
// must still start at zero, since they tell how much of the buffers is valid.
TEST(HostileContainers, MakingFactsLeavesTheNameBuffersUnwritten) {
  alignas(ContainerFacts) static unsigned char storage[sizeof(ContainerFacts)];
  std::memset(storage, 0xA5, sizeof storage);
  // Emits no instructions, but the compiler has to assume that the storage is read and changed
  // here. Without it the memset could be dropped as a store that the construction makes dead.
  asm volatile("" : : "r"(storage) : "memory");
  auto* facts = new (storage) ContainerFacts{};
  asm volatile("" : : "r"(storage) : "memory");
  // The name is empty, so its unused part starts at the buffer's beginning. The distance is taken
  // from `storage`, so that the byte is then read through the raw array.
  const auto name_at =
      static_cast<std::size_t>(reinterpret_cast<unsigned char*>(facts->named[7].name.unused().data()) - storage);
  EXPECT_EQ(storage[name_at + 1000], 0xA5);
  EXPECT_EQ(facts->named_count, 0U);
  EXPECT_EQ(facts->named[7].name.length(), 0U);
  // An object made by placement new is not destroyed on its own. The storage is static, so there
  // is nothing to free.
  facts->~ContainerFacts();
}

}  // namespace
}  // namespace zaruz
