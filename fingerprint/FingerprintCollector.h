// The machine fingerprint: a WMI session over which four hardware classes
// are read and joined into the hardware text, whose SHA-256 becomes the
// 64-character fingerprint text.
//
// A plain record, zero-filled by its holder, serving one collection. It holds
// one reference to each interface from its acquisition until collect()
// releases it (services before locator) on every path.
#ifndef CORVENIX_FINGERPRINT_FINGERPRINT_COLLECTOR_H_
#define CORVENIX_FINGERPRINT_FINGERPRINT_COLLECTOR_H_

#include <cstddef>
#include <string>

#include "platform/com/Wmi.h"

// Length of a complete fingerprint text, in hex digits.
constexpr std::size_t kFingerprintLength = 64;

struct FingerprintCollector {
  HRESULT lastResult;
  IWbemLocator* locator;
  IWbemServices* services;

  // The fingerprint (64 lowercase hex characters) or "ERRO -1" to "ERRO -7".
  // An allocation failure passes through as an exception, after everything
  // acquired was released and COM uninitialised.
  // REQUIRES: the record is in its zero start state.
  std::string collect();

  // The processor, BIOS, base-board and system-UUID texts joined.
  // REQUIRES: `services` is connected.
  std::string hardwareText();
  std::string processorText();
  std::string biosText();
  std::string baseBoardText();
  std::string systemUuidText();

  // Value text of `property` of the first object of `className`, or "".
  std::string queryProperty(const char* className, const char* property);
};

#endif  // CORVENIX_FINGERPRINT_FINGERPRINT_COLLECTOR_H_
