#include "platform/com/HardwareSource.h"

namespace {
HardwareSource* g_installed = nullptr;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const char* comCallName(ComCall call) {
  switch (call) {
    case ComCall::kCoInitializeEx:
      return "CoInitializeEx";
    case ComCall::kCoInitializeSecurity:
      return "CoInitializeSecurity";
    case ComCall::kCoCreateInstance:
      return "CoCreateInstance";
    case ComCall::kConnectServer:
      return "ConnectServer";
    case ComCall::kCoSetProxyBlanket:
      return "CoSetProxyBlanket";
    case ComCall::kExecQuery:
      return "ExecQuery";
    case ComCall::kNext:
      return "Next";
    case ComCall::kGet:
      return "Get";
    case ComCall::kCoUninitialize:
      return "CoUninitialize";
    case ComCall::kLocatorRelease:
      return "IWbemLocator::Release";
    case ComCall::kServicesRelease:
      return "IWbemServices::Release";
    case ComCall::kEnumeratorRelease:
      return "IEnumWbemClassObject::Release";
    case ComCall::kClassObjectRelease:
      return "IWbemClassObject::Release";
  }
  return "?";
}

HardwareSource* setHardwareSource(HardwareSource* source) {
  HardwareSource* previous = g_installed;
  g_installed = source;
  return previous;
}

HardwareSource& currentHardwareSource() {
  return g_installed != nullptr ? *g_installed : defaultHardwareSource();
}

bool sameWmiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}
