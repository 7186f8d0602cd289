// Reads an arbitrary container header (a compact description that expands to a
// file of any size, see sparse_image.h), as a whole image and as a VMDK's sparse
// extent. Properties: no crash and no read out of bounds; the files named fit the
// list and their names its capacity, none empty; an error names no file; a format
// that names files is the one the first bytes tell; each extent is an extent of a
// VMDK, and a VMDK's parent has the format "vmdk".
#include <cstdint>
#include <cstdlib>

#include "container_image/container_image.h"
#include "sparse_image.h"

namespace {

using namespace zaruz;

void check(bool property) {
  if (!property) std::abort();
}

void check_named(const ContainerFacts& facts) {
  check(facts.named_count <= facts.named.size());
  for (std::size_t i = 0; i < facts.named_count; ++i) {
    const NamedFile& file = facts.named[i];
    check(!file.name.view().empty() && file.name.length() <= NAMED_FILE_CAPACITY && !file.name.cut());
    check((file.role == NamedFileRole::extent) == (file.extent != ExtentKind::none));
    if (file.role == NamedFileRole::extent) check(facts.format == ContainerFormat::vmdk);
    if (file.role == NamedFileRole::data_file) check(facts.format == ContainerFormat::qcow2);
    if (file.role == NamedFileRole::backing && facts.format == ContainerFormat::vmdk) {
      check(file.format.view() == "vmdk");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::SparseImage source(data, size);
  static ContainerFacts facts;
  const ContainerError error = read_container(source, facts);
  check(error.cause != ContainerCause::read_failed);
  if (!error.ok()) check(facts.named_count == 0);
  check_named(facts);
  if (facts.named_count > 0) check(facts.format == ContainerFormat::qcow2 || facts.format == ContainerFormat::vmdk);

  const ContainerError extent = check_sparse_extent(source);
  check(extent.cause == ContainerCause::none || extent.cause == ContainerCause::short_header ||
        extent.cause == ContainerCause::bad_header || extent.cause == ContainerCause::unsupported);
  return 0;
}
