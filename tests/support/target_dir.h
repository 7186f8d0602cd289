#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <cstdint>

namespace zaruz::testing {

// A fresh temporary directory that is the current directory while the object lives,
// for code that opens "vz.exe" by its relative name.
class TargetDir {
 public:
  TargetDir();
  TargetDir(const TargetDir&) = delete;
  TargetDir& operator=(const TargetDir&) = delete;
  ~TargetDir();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  [[nodiscard]] std::vector<std::uint8_t> read(const std::string& name) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace zaruz::testing
