/*
 * Keeps the process's installed HardwareSource and matches WMI names. setHardwareSource swaps in a
 * borrowed pointer, and currentHardwareSource falls back to a source that knows no class, so
 * callers always get a usable reference.
 */
#include "platform/com/HardwareSource.h"

namespace {

// The source of a process that installed none: it knows no class.
class NoHardware final : public HardwareSource {
 public:
  std::optional<std::vector<WmiInstance>> instances(std::string_view /*className*/) override {
    return std::nullopt;
  }
};

HardwareSource* g_installed = nullptr;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

HardwareSource* setHardwareSource(HardwareSource* source) {
  HardwareSource* previous = g_installed;
  g_installed = source;
  return previous;
}

HardwareSource& currentHardwareSource() {
  static NoHardware none;
  return g_installed != nullptr ? *g_installed : none;
}

// ASCII letters compare without regard to case, and every other byte must match exactly; names of
// different byte lengths never match.
bool sameWmiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}
