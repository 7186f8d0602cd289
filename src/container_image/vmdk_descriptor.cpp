// A VMDK descriptor read as QEMU 7.2's block/vmdk.c reads it: its createType, its
// extent lines as sscanf reads them from each line's start, the parent's name and
// the CIDs. QEMU keeps the descriptor as a C string, so its text ends at its first
// NUL.
#include <algorithm>
#include <array>

#include "container_image/container_layout.h"
#include "container_image/container_reader.h"

namespace zaruz::container::vmdk {
namespace {

namespace layout = container_layout;

// isspace in the C locale.
bool is_c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The set of "%511[^\n\r\"]".
bool is_name_char(char c) { return c != '\n' && c != '\r' && c != '"'; }

// sscanf's directives, over `text`, which ends where a NUL would.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  [[nodiscard]] bool at_end() const { return at_ >= text_.size(); }
  [[nodiscard]] char peek() const { return text_[at_]; }
  void skip_space() {
    while (!at_end() && is_c_space(peek())) ++at_;
  }
  // "%10s": false when the text ends first.
  bool token(std::size_t width, std::string_view& out) {
    skip_space();
    if (at_end()) return false;
    const std::size_t start = at_;
    while (!at_end() && !is_c_space(peek()) && at_ - start < width) ++at_;
    out = text_.substr(start, at_ - start);
    return true;
  }
  // "%ld", whose value here only matters as above zero or below it.
  bool number(bool& positive, bool& negative) {
    skip_space();
    const bool minus = !at_end() && peek() == '-';
    if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
    if (at_end() || !is_digit(peek())) return false;
    bool nonzero = false;
    for (; !at_end() && is_digit(peek()); ++at_) nonzero = nonzero || peek() != '0';
    positive = nonzero && !minus;
    negative = nonzero && minus;
    return true;
  }
  // "%x", whose value does not matter here.
  bool hex_number() {
    skip_space();
    if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
    return !at_end() && is_hex_digit(peek());
  }
  // A literal character of the format.
  bool literal(char c) {
    if (at_end() || peek() != c) return false;
    ++at_;
    return true;
  }
  // "%511[^\n\r\"]": `cut` when the name goes on past the width.
  bool name(std::size_t width, std::string_view& out, bool& cut) {
    const std::size_t start = at_;
    while (!at_end() && is_name_char(peek()) && at_ - start < width) ++at_;
    if (at_ == start) return false;
    out = text_.substr(start, at_ - start);
    cut = !at_end() && is_name_char(peek());
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

enum class LineUse { skip, extent, invalid };

ExtentKind kind_of(std::string_view type) {
  if (type == "FLAT" || type == "VMFS") return ExtentKind::flat;
  if (type == "SPARSE" || type == "VMFSSPARSE") return ExtentKind::sparse;
  if (type == "SESPARSE") return ExtentKind::se_sparse;
  return ExtentKind::none;
}

// vmdk_parse_extents' tests of one sscanf, in its order: a line that is not "RW"
// with at least a name is passed over; a FLAT one needs its offset, and any other
// must end after its name; then one of no more than 0 sectors, or of a type QEMU
// does not open (such as ZERO), is passed over too.
LineUse use_of(const ExtentLine& line) {
  if (line.matches < 4 || line.access != "RW") return LineUse::skip;
  if (line.type == "FLAT") {
    if (line.matches != 5 || line.offset_negative) return LineUse::invalid;
  } else if (line.matches != 4) {
    return LineUse::invalid;
  }
  if (!line.sectors_positive || kind_of(line.type) == ExtentKind::none) return LineUse::skip;
  return LineUse::extent;
}

std::size_t next_line(std::string_view text, std::size_t at) {
  const std::size_t newline = text.find('\n', at);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

// The scans of the lines: sscanf skips the white space that a line starts with,
// across lines too, so the starts of a run of blank lines all scan what follows the
// run. Scanning that once keeps the walk linear.
class LineScans {
 public:
  explicit LineScans(std::string_view text) : text_(text) {}
  const ExtentLine& at(std::size_t line_start) {
    if (scanned_ && line_start <= landing_) return line_;
    scanned_ = true;
    landing_ = line_start;
    while (landing_ < text_.size() && is_c_space(text_[landing_])) ++landing_;
    line_ = scan_extent_line(text_, landing_);
    return line_;
  }

 private:
  std::string_view text_;
  bool scanned_ = false;
  std::size_t landing_ = 0;  // where the last scan began; white space before it
  ExtentLine line_;
};

ContainerError name_extents(std::string_view text, ContainerFacts& facts) {
  LineScans scans(text);
  std::size_t extents = 0;
  for (std::size_t p = 0; p < text.size(); p = next_line(text, p)) {
    const ExtentLine& line = scans.at(p);
    const LineUse use = use_of(line);
    if (use == LineUse::invalid) return fault(ContainerCause::bad_header, "an invalid VMDK extent line");
    if (use == LineUse::skip) continue;
    if (line.name_cut) return fault(ContainerCause::name_too_long, "an extent name past the 511 bytes QEMU reads");
    if (++extents > MAX_EXTENTS) return fault(ContainerCause::too_many_extents);
    const ContainerError error = add_named(facts, NamedFileRole::extent, line.name, {}, {}, kind_of(line.type));
    if (!error.ok()) return error;
  }
  return {};
}

// vmdk_parse_description: the value after `key` and the two characters that follow
// it (whatever they are), up to the next quote.
bool description_value(std::string_view text, std::string_view key, std::size_t room, std::string_view& value) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t start = at + key.size() + 2;
  if (start >= text.size()) return false;
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos || end - start + 1 > room) return false;
  value = text.substr(start, end - start);
  return true;
}

// The types vmdk_open_desc_file opens.
bool opened_create_type(std::string_view type) {
  constexpr std::array<std::string_view, 6> TYPES = {
      "monolithicFlat", "vmfs", "vmfsSparse", "seSparse", "twoGbMaxExtentSparse", "twoGbMaxExtentFlat"};
  return std::find(TYPES.begin(), TYPES.end(), type) != TYPES.end();
}

// vmdk_parent_open: the first "parentFileNameHint" anywhere, then two characters,
// then the name up to the next quote. QEMU forces the parent's format to "vmdk".
ContainerError name_parent(std::string_view window, ContainerFacts& facts) {
  constexpr std::string_view KEY = "parentFileNameHint";
  const std::size_t at = window.find(KEY);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + KEY.size() + 2;
  if (start >= window.size())
    return fault(ContainerCause::bad_header, "a parentFileNameHint cut by the descriptor's end");
  const std::size_t end = window.find('"', start);
  if (end == std::string_view::npos) {
    return fault(ContainerCause::bad_header, "a parentFileNameHint without its closing quote");
  }
  const std::string_view name = window.substr(start, end - start);
  // An empty name is no parent.
  if (name.empty()) return {};
  return add_named(facts, NamedFileRole::backing, name,
                   {layout::VMDK_MAX_PARENT_NAME, "a parentFileNameHint past QEMU's 4095 bytes"}, "vmdk");
}

// vmdk_read_cid: the first `key` anywhere, one more character, then a hexadecimal
// number, which QEMU must find.
bool has_cid(std::string_view window, std::string_view key) {
  const std::size_t at = window.find(key);
  if (at == std::string_view::npos) return false;
  const std::size_t start = at + key.size() + 1;
  if (start > window.size()) return false;
  return Scanner(window, start).hex_number();
}

}  // namespace

ExtentLine scan_extent_line(std::string_view text, std::size_t from) {
  ExtentLine line;
  Scanner scanner(text, from);
  bool positive = false;
  bool negative = false;
  if (!scanner.token(layout::VMDK_MAX_FIELD_TOKEN, line.access)) return line;
  line.matches = 1;
  if (!scanner.number(positive, negative)) return line;
  line.sectors_positive = positive;
  line.matches = 2;
  if (!scanner.token(layout::VMDK_MAX_FIELD_TOKEN, line.type)) return line;
  line.matches = 3;
  scanner.skip_space();
  if (!scanner.literal('"') || !scanner.name(layout::VMDK_MAX_EXTENT_NAME, line.name, line.name_cut)) return line;
  line.matches = 4;
  if (!scanner.literal('"') || !scanner.number(positive, negative)) return line;
  line.offset_negative = negative;
  line.matches = 5;
  return line;
}

ContainerError read_descriptor(SourceReader& reader, std::uint64_t offset, DescriptorBuffer& buffer,
                               std::string_view& text) {
  std::size_t got = 0;
  const ContainerError error =
      reader.read_some(offset, std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()), got);
  if (!error.ok()) return error;
  const auto* const end = std::find(buffer.data(), buffer.data() + got, '\0');
  text = std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  return text.size() > MAX_DESCRIPTOR_SIZE ? fault(ContainerCause::descriptor_too_large) : ContainerError{};
}

ContainerError read_descriptor_file(std::string_view text, ContainerFacts& facts) {
  std::string_view type;
  if (!description_value(text, "createType", layout::VMDK_CREATE_TYPE_ROOM, type)) {
    return fault(ContainerCause::bad_header, "a VMDK descriptor without a createType QEMU reads");
  }
  if (!opened_create_type(type)) {
    return fault(ContainerCause::unsupported, "a VMDK descriptor of a createType QEMU does not open");
  }
  return name_extents(text, facts);
}

ContainerError read_parent(std::string_view window, ContainerFacts& facts) {
  window = window.substr(0, std::min(window.size(), layout::VMDK_DESC_SIZE));
  const ContainerError error = name_parent(window, facts);
  if (!error.ok()) return error;
  // vmdk_read_cid ends its copy one byte sooner.
  const std::string_view cids = window.substr(0, std::min(window.size(), layout::VMDK_DESC_SIZE - 1));
  if (!has_cid(cids, "CID")) return fault(ContainerCause::bad_header, "a VMDK descriptor without a CID QEMU reads");
  if (!has_cid(cids, "parentCID")) {
    return fault(ContainerCause::bad_header, "a VMDK descriptor without a parentCID QEMU reads");
  }
  return {};
}

}  // namespace zaruz::container::vmdk
