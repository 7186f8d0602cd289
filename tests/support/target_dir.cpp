/*
 * Creates a unique temporary directory, makes it the current one, and on destruction goes back and
 * deletes it.
 */
#include "target_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "target_generator/target_generator.h"

namespace zaruz::testing {

TargetDir::TargetDir() : previous_(std::filesystem::current_path()) {
  // mkdtemp overwrites the X characters in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "zaruz-test-XXXXXX").string();
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  std::filesystem::current_path(path_);
}

TargetDir::~TargetDir() {
  // Leaves the directory before it is removed.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // A test may have taken away permissions that the removal needs.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TargetDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  ASSERT_TRUE(fixture::write_file((path_ / name).string(), bytes));
}

std::vector<std::uint8_t> TargetDir::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty vector.
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zaruz::testing
