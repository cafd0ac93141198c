// Whole collections over the Linux source: the fixture trees, the source
// the program's entry point installs, and this machine as it is.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "fingerprint/FingerprintCollector.h"
#include "fingerprint/Sha256Hex.h"
#include "platform/com/HardwareSource.h"
#include "platform/hardware/Cpuid.h"
#include "platform/hardware/DefaultHardwareSource.h"
#include "platform/hardware/LinuxHardwareSource.h"
#include "tests/support/wmi/ComLayerTest.h"
#include "tests/support/wmi/ScriptedHardwareSource.h"
#include "tests/support/wmi/WmiSession.h"

namespace {

const std::string kFixtures = QUELT_FIXTURES_DIR;

// The fixture tree tests/fixtures/hardware without the processor text.
const std::string kFixtureTextAfterProcessor =
    "Quelt Test Firmware"
    "QT-SN-20240611"
    "Quelt Boards Ltd."
    "/QB7X1F2/CN1296/"
    "3F2B6C1E-9A4D-4E7B-8C21-5D0E9F6A7B34";
const std::string kFixtureProcessorName = "Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz";

std::optional<CpuidLeaf1> noCpuid() { return std::nullopt; }
std::optional<CpuidLeaf1> fixedCpuid() { return CpuidLeaf1{0x000906ED, 0xBFEBFBFF}; }

class FixtureMachineTest : public ComLayerTest {
 protected:
  // The hardware text that `source` gives over a session of its own.
  static std::string hardwareTextOf(HardwareSource& source) {
    ScopedHardwareSource installed(source);
    FingerprintCollector collector = {};
    if (!openWmiSession(collector.locator, collector.services)) return "<no session>";
    const std::string text = collector.hardwareText();
    closeWmiSession(collector.locator, collector.services);
    return text;
  }

  static std::string collectWith(HardwareSource& source) {
    ScopedHardwareSource installed(source);
    FingerprintCollector collector = {};
    return collector.collect();
  }
};

TEST_F(FixtureMachineTest, FixtureTreeGivesItsKnownFingerprint) {
  struct Case {
    const char* what;
    CpuidReader cpuid;
    std::string hardwareText;
    const char* fingerprint;
  };
  const Case cases[] = {
      {"with CPUID", fixedCpuid, "BFEBFBFF000906ED" + kFixtureTextAfterProcessor,
       "4f173bd11aab825e0ca32015215fec832de5dfac5a8a6d71543356297fa156b4"},
      {"without CPUID: the model name", noCpuid, kFixtureProcessorName + kFixtureTextAfterProcessor,
       "bfbfaba74dc6a62aaf1eaf8b23a2940465a92d159cb6303332b7a7aa2fbf93fe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinuxHardwareSource source(kFixtures + "/hardware", c.cpuid);
    EXPECT_EQ(hardwareTextOf(source), c.hardwareText);
    EXPECT_EQ(collectWith(source), c.fingerprint);
  }
}

TEST_F(FixtureMachineTest, OddTreeKeepsItsBytesAndFailsForWantOfAUuid) {
  LinuxHardwareSource source(kFixtures + "/hardware_odd", noCpuid);
  EXPECT_EQ(hardwareTextOf(source),
            "Vendor\xE9"
            "Caf\xE9 BIOS"
            "SER\xFF\x80IAL"
            "ERROR Windows UUID");
  EXPECT_EQ(collectWith(source), "ERRO -6");
}

// The source the program's entry point installs, with this processor's own
// CPUID, under the fixture tree.
TEST_F(FixtureMachineTest, DefaultSourceReadsTheTreeItIsGiven) {
  installDefaultHardwareSource(kFixtures + "/hardware");
  const std::optional<CpuidLeaf1> leaf = readCpuidLeaf1();
  std::string processor = kFixtureProcessorName;
  if (leaf) {
    const std::u16string id = processorIdText(*leaf);
    processor.assign(id.begin(), id.end());
  }
  FingerprintCollector collector = {};
  const std::string fingerprint = collector.collect();
  setHardwareSource(nullptr);
  EXPECT_EQ(fingerprint, sha256Hex(processor + kFixtureTextAfterProcessor));
  EXPECT_EQ(fingerprint.size(), 64u);
}

TEST_F(FixtureMachineTest, ThisMachineAsItIs) {
  // Without DMI (a container, a virtual machine without SMBIOS) the BIOS and
  // UUID texts are error texts and the check fails, as it should.
  LinuxHardwareSource source("/", readCpuidLeaf1);
  const std::string text = hardwareTextOf(source);
  const std::string result = collectWith(source);
  const bool failed = text.find("ERRO") != std::string::npos;
  EXPECT_EQ(result, failed ? "ERRO -6" : sha256Hex(text));
  RecordProperty("hardware_text_bytes", static_cast<int>(text.size()));
  RecordProperty("result", result);
  std::cout << "this machine: " << result << " (hardware text of " << text.size() << " bytes)\n";
}

}  // namespace
