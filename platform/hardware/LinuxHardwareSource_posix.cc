#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/hardware/LinuxHardwareSource.h"
#include "text/Utf16.h"

namespace {

constexpr const char* kDmiDirectory = "sys/class/dmi/id/";
constexpr const char* kCpuInfo = "proc/cpuinfo";
// Bytes asked of each read(); /proc files report no size, so the loop reads
// to the end.
constexpr std::size_t kReadChunkBytes = 4096;

// The whole content of `path`, or nullopt when it cannot be opened or read
// (missing, no permission, a directory). Every OS error ends up here.
std::optional<std::string> readFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::string_view withoutLineEnd(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.remove_suffix(1);
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  }
  return bytes;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The value of `key` in the first processor's block of a cpuinfo text
// ("key<blanks>: value" lines, blocks ended by an empty line).
std::optional<std::string_view> cpuInfoField(std::string_view info, std::string_view key) {
  bool inBlock = false;
  while (!info.empty()) {
    const std::size_t end = info.find('\n');
    std::string_view line = info.substr(0, end);
    info.remove_prefix(end == std::string_view::npos ? info.size() : end + 1);
    if (line.empty()) {
      if (inBlock) break;
      continue;
    }
    inBlock = true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
    if (name != key) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    return value;
  }
  return std::nullopt;
}

WmiValue textOrNull(std::optional<std::string_view> bytes) {
  if (!bytes) return WmiValue::null();
  return WmiValue::textValue(text::utf16FromUtf8Lossless<char16_t>(*bytes));
}

std::u16string upperCase(std::u16string text) {
  for (char16_t& unit : text) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return text;
}

std::vector<WmiInstance> oneObject(WmiInstance object) {
  std::vector<WmiInstance> objects;
  objects.push_back(std::move(object));
  return objects;
}

}  // namespace

LinuxHardwareSource::LinuxHardwareSource(std::string root, CpuidReader cpuid)
    : root_(std::move(root)), cpuid_(std::move(cpuid)) {
  if (root_.empty() || root_.back() != '/') root_.push_back('/');
}

std::optional<std::vector<WmiInstance>> LinuxHardwareSource::instances(std::string_view className) {
  if (sameWmiName(className, "Win32_Processor")) return oneObject(processor());
  if (sameWmiName(className, "Win32_BIOS")) return oneObject(bios());
  if (sameWmiName(className, "Win32_BaseBoard")) return oneObject(baseBoard());
  if (sameWmiName(className, "Win32_ComputerSystemProduct")) {
    return oneObject(computerSystemProduct());
  }
  return std::nullopt;
}

WmiInstance LinuxHardwareSource::processor() const {
  const std::optional<CpuidLeaf1> leaf = cpuid_ ? cpuid_() : std::nullopt;
  const std::optional<std::string> info = readFileBytes(root_ + kCpuInfo);
  std::optional<std::string_view> name, vendor;
  if (info) {
    name = cpuInfoField(*info, "model name");
    vendor = cpuInfoField(*info, "vendor_id");
  }
  return {
      {"UniqueId", WmiValue::null()},
      {"ProcessorId", leaf ? WmiValue::textValue(processorIdText(*leaf)) : WmiValue::null()},
      {"Name", textOrNull(name)},
      {"Manufacturer", textOrNull(vendor)},
  };
}

WmiInstance LinuxHardwareSource::bios() const {
  return {
      {"Manufacturer", dmiValue("bios_vendor")},
      {"IdentificationCode", WmiValue::null()},
      {"SerialNumber", dmiValue("product_serial")},
  };
}

WmiInstance LinuxHardwareSource::baseBoard() const {
  return {
      {"Model", WmiValue::null()},
      {"Manufacturer", dmiValue("board_vendor")},
      {"SerialNumber", dmiValue("board_serial")},
  };
}

WmiInstance LinuxHardwareSource::computerSystemProduct() const {
  WmiValue uuid = dmiValue("product_uuid");
  if (uuid.kind == WmiValue::Kind::kText) uuid.text = upperCase(std::move(uuid.text));
  return {{"UUID", std::move(uuid)}};
}

WmiValue LinuxHardwareSource::dmiValue(const char* file) const {
  const std::optional<std::string> bytes = readFileBytes(root_ + kDmiDirectory + file);
  if (!bytes) return WmiValue::null();
  return textOrNull(withoutLineEnd(*bytes));
}

std::u16string processorIdText(CpuidLeaf1 leaf) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", static_cast<unsigned>(leaf.edx),
                static_cast<unsigned>(leaf.eax));
  return std::u16string(digits, digits + 16);
}
