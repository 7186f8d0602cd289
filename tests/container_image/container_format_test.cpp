// The formats told by their first bytes, as QEMU 7.2's probes tell them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_tools.h"

namespace zaruz {
namespace {

using testing::bytes_of;
using testing::put_be;
using testing::put_le;

ContainerFormat format_of(const std::vector<std::uint8_t>& bytes) { return container_format(bytes); }
ContainerFormat format_of(const std::string& text) { return container_format(bytes_of(text)); }

TEST(ContainerFormat, EachFormatIsToldByItsMagic) {
  std::vector<std::uint8_t> qcow2 = bytes_of("QFI\xFB");
  put_be(qcow2, 4, 3, 4);
  EXPECT_EQ(format_of(qcow2), ContainerFormat::qcow2);
  put_be(qcow2, 4, 2, 4);
  EXPECT_EQ(format_of(qcow2), ContainerFormat::qcow2);
  put_be(qcow2, 4, 1, 4);
  EXPECT_EQ(format_of(qcow2), ContainerFormat::none);  // QEMU's qcow, not qcow2

  EXPECT_EQ(format_of(std::string("LUKS\xBA\xBE\0\1", 8)), ContainerFormat::luks);
  EXPECT_EQ(format_of(std::string("LUKS\xBA\xBE\0\2", 8)), ContainerFormat::none);  // LUKS2: QEMU 7.2 has none
  EXPECT_EQ(format_of("vhdxfile"), ContainerFormat::vhdx);
  EXPECT_EQ(format_of("conectix"), ContainerFormat::dynamic_vhd);
  EXPECT_EQ(format_of("KDMV"), ContainerFormat::vmdk);
  EXPECT_EQ(format_of("COWD"), ContainerFormat::vmdk);

  // VDI: the signature alone, as QEMU's probe looks for it; shorter files read on
  // as zeros.
  std::vector<std::uint8_t> vdi(0x44);
  put_le(vdi, 0x40, 0xbeda107f, 4);
  EXPECT_EQ(format_of(vdi), ContainerFormat::vdi);
  vdi.resize(0x43);
  EXPECT_EQ(format_of(vdi), ContainerFormat::none);
}

TEST(ContainerFormat, AVmdkDescriptorIsToldByItsVersionLine) {
  EXPECT_EQ(format_of("# Disk DescriptorFile\nversion=1\n"), ContainerFormat::vmdk);
  EXPECT_EQ(format_of("version=2\r\nCID=1\n"), ContainerFormat::vmdk);
  EXPECT_EQ(format_of("#\n   \n  \r\n# more\nversion=3\n"), ContainerFormat::vmdk);
  EXPECT_EQ(format_of("version=4\n"), ContainerFormat::none);
  EXPECT_EQ(format_of("version=1"), ContainerFormat::none);      // the zeros after it are no line end
  EXPECT_EQ(format_of("\nversion=1\n"), ContainerFormat::none);  // an empty line is no blank line to it
  EXPECT_EQ(format_of("  x\nversion=1\n"), ContainerFormat::none);
  EXPECT_EQ(format_of("\tversion=1\n"), ContainerFormat::none);
  // A comment that runs past the probe's 2048 bytes.
  EXPECT_EQ(format_of("#" + std::string(3000, 'c') + "\nversion=1\n"), ContainerFormat::none);
  EXPECT_EQ(format_of("#" + std::string(2000, 'c') + "\nversion=1\n"), ContainerFormat::vmdk);
}

TEST(ContainerFormat, AnythingElseIsNone) {
  EXPECT_EQ(container_format({}), ContainerFormat::none);
  EXPECT_EQ(format_of(std::vector<std::uint8_t>(512)), ContainerFormat::none);
  EXPECT_EQ(format_of("MZ\x90"), ContainerFormat::none);
  std::vector<std::uint8_t> fixed_vhd(1024);
  put_be(fixed_vhd, 512, 0x636f6e6563746978, 8);  // "conectix" at the end only
  EXPECT_EQ(format_of(fixed_vhd), ContainerFormat::none);
}

TEST(ContainerFormat, DriversAndNamesGoBothWays) {
  for (const ContainerFormat format :
       {ContainerFormat::none, ContainerFormat::qcow2, ContainerFormat::vdi, ContainerFormat::vmdk,
        ContainerFormat::dynamic_vhd, ContainerFormat::vhdx, ContainerFormat::luks}) {
    ContainerFormat back = ContainerFormat::qcow2;
    EXPECT_TRUE(format_of_driver(qemu_driver_name(format), back));
    EXPECT_EQ(back, format);
    EXPECT_FALSE(container_format_name(format).empty());
  }
  EXPECT_EQ(qemu_driver_name(ContainerFormat::dynamic_vhd), "vpc");
  EXPECT_EQ(container_format_name(ContainerFormat::dynamic_vhd), "dynamic VHD");
  ContainerFormat format = ContainerFormat::none;
  for (const char* driver : {"file", "host_device", "nbd", "json", "qcow", "qed", "VMDK", "raw "}) {
    EXPECT_FALSE(format_of_driver(driver, format)) << driver;
  }
  EXPECT_EQ(container_cause_text(ContainerCause::short_header), "the header ends early");
}

}  // namespace
}  // namespace zaruz
