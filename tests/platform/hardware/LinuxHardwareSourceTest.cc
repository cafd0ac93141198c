// The Linux hardware source against fixture trees (files present, missing,
// unreadable, with line ends and odd bytes) and against this machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/com/HardwareSource.h"
#include "platform/hardware/Cpuid.h"
#include "platform/hardware/DefaultHardwareSource.h"
#include "platform/hardware/LinuxHardwareSource.h"

namespace {

// The fixture trees' directory comes from the QUELT_FIXTURES_DIR macro, and each test passes one
// subtree of it as the source's root.
const std::string kFixtures = QUELT_FIXTURES_DIR;

// A value in a form that compares and prints well.
std::string describe(const WmiValue& value) {
  switch (value.kind) {
    case WmiValue::Kind::kNull:
      return "null";
    case WmiValue::Kind::kNumber:
      return "number " + std::to_string(value.number);
    case WmiValue::Kind::kText:
      break;
  }
  std::string text = "text \"";
  for (char16_t unit : value.text) {
    if (unit >= 0x20 && unit < 0x7F) {
      text += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      text += escaped;
    }
  }
  return text + "\"";
}

// Expected text goes through the same describe as the source's values, so the two strings compare
// equal exactly when kind and units match.
std::string text(const std::u16string& units) { return describe(WmiValue::textValue(units)); }
const std::string kNull = "null";

// The value of `property` in the first object of `className`.
std::string valueOf(HardwareSource& source, const char* className, const char* property) {
  // The sentinel strings differ from "null", so an unknown class, an empty object list or a
  // missing property fails the comparison instead of passing as null.
  const std::optional<std::vector<WmiInstance>> objects = source.instances(className);
  if (!objects || objects->empty()) return "<no object>";
  // Only the first object is searched, and the property name must match exactly.
  for (const WmiProperty& p : objects->front()) {
    if (p.name == property) return describe(p.value);
  }
  return "<no property>";
}

struct Expected {
  const char* className;
  const char* property;
  std::string value;
};

void expectValues(HardwareSource& source, std::initializer_list<Expected> expected) {
  for (const Expected& e : expected) {
    EXPECT_EQ(valueOf(source, e.className, e.property), e.value)
        << e.className << "." << e.property;
  }
}

// These are passed as the source's CPUID reader. With noCpuid, ProcessorId must be null.
// fixedCpuid's first field is eax and its second edx, so ProcessorId reads BFEBFBFF000906ED.
std::optional<CpuidLeaf1> noCpuid() { return std::nullopt; }
std::optional<CpuidLeaf1> fixedCpuid() { return CpuidLeaf1{0x000906ED, 0xBFEBFBFF}; }

TEST(LinuxHardwareSourceTest, ReadsTheIdentifiersUnderItsRoot) {
  LinuxHardwareSource source(kFixtures + "/hardware", fixedCpuid);
  expectValues(
      source,
      {
          {"Win32_Processor", "UniqueId", kNull},
          {"Win32_Processor", "ProcessorId", text(u"BFEBFBFF000906ED")},
          {"Win32_Processor", "Name", text(u"Intel(R) Core(TM) i7-9700 CPU @ 3.00GHz")},
          {"Win32_Processor", "Manufacturer", text(u"GenuineIntel")},
          {"Win32_BIOS", "Manufacturer", text(u"Quelt Test Firmware")},
          {"Win32_BIOS", "IdentificationCode", kNull},
          {"Win32_BIOS", "SerialNumber", text(u"QT-SN-20240611")},
          {"Win32_BaseBoard", "Model", kNull},
          {"Win32_BaseBoard", "Manufacturer", text(u"Quelt Boards Ltd.")},
          {"Win32_BaseBoard", "SerialNumber", text(u"/QB7X1F2/CN1296/")},
          {"Win32_ComputerSystemProduct", "UUID", text(u"3F2B6C1E-9A4D-4E7B-8C21-5D0E9F6A7B34")},
      });
}

TEST(LinuxHardwareSourceTest, OddFilesGiveNullsOrKeepEveryByte) {
  // The first cpuinfo block has no model name (the second block's does not
  // count) and a vendor byte that is not UTF-8; bios_vendor ends in CR LF;
  // product_serial has no line end and two stray bytes; board_vendor is
  // empty; board_serial is a directory; product_uuid is missing.
  LinuxHardwareSource source(kFixtures + "/hardware_odd", noCpuid);
  // An empty file gives empty text, not null. A directory or a missing file gives null.
  expectValues(source, {
                           {"Win32_Processor", "ProcessorId", kNull},
                           {"Win32_Processor", "Name", kNull},
                           {"Win32_Processor", "Manufacturer", text(u"Vendor\u00E9")},
                           {"Win32_BIOS", "Manufacturer", text(u"Caf\u00E9 BIOS")},
                           {"Win32_BIOS", "SerialNumber", text(u"SER\u00FF\u0080IAL")},
                           {"Win32_BaseBoard", "Manufacturer", text(u"")},
                           {"Win32_BaseBoard", "SerialNumber", kNull},
                           {"Win32_ComputerSystemProduct", "UUID", kNull},
                       });
}

TEST(LinuxHardwareSourceTest, MissingTreeLeavesOnlyTheCpuid) {
  // The root does not exist, so every file read fails. Every property is null except ProcessorId,
  // which comes from the CPUID reader alone.
  LinuxHardwareSource source(kFixtures + "/no_such_tree/", fixedCpuid);
  expectValues(source, {
                           {"Win32_Processor", "ProcessorId", text(u"BFEBFBFF000906ED")},
                           {"Win32_Processor", "Name", kNull},
                           {"Win32_Processor", "Manufacturer", kNull},
                           {"Win32_BIOS", "Manufacturer", kNull},
                           {"Win32_BIOS", "SerialNumber", kNull},
                           {"Win32_BaseBoard", "Manufacturer", kNull},
                           {"Win32_BaseBoard", "SerialNumber", kNull},
                           {"Win32_ComputerSystemProduct", "UUID", kNull},
                       });
}

// Class names match regardless of case, and each known class gives exactly one object. An unknown
// class gives nullopt rather than an empty list.
TEST(LinuxHardwareSourceTest, KnowsTheFourClassesInAnyCaseAndNoOther) {
  LinuxHardwareSource source(kFixtures + "/hardware", noCpuid);
  for (const char* name :
       {"Win32_Processor", "WIN32_BIOS", "win32_baseboard", "Win32_ComputerSystemProduct"}) {
    const auto objects = source.instances(name);
    ASSERT_TRUE(objects.has_value()) << name;
    EXPECT_EQ(objects->size(), 1u) << name;
  }
  EXPECT_FALSE(source.instances("Win32_Fan").has_value());
}

// The result is edx's eight hex digits followed by eax's, zero-padded and upper case. For example,
// eax 0x1 and edx 0x0 give "00000000" followed by "00000001".
TEST(LinuxHardwareSourceTest, ProcessorIdIsEdxThenEaxInUpperCaseHex) {
  struct Case {
    CpuidLeaf1 leaf;
    std::u16string text;
  };
  const Case cases[] = {
      {{0x000906EA, 0xBFEBFBFF}, u"BFEBFBFF000906EA"},
      {{0x1, 0x0}, u"0000000000000001"},
      {{0xFFFFFFFF, 0xABCDEF01}, u"ABCDEF01FFFFFFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(processorIdText(c.leaf), c.text);
}

// Each install replaces the current source, as the second reading shows.
// setHardwareSource(nullptr) then leaves no source at all, so the shared current source is empty
// again for later tests.
TEST(LinuxHardwareSourceTest, DefaultSourceIsInstalledUnderTheRootItIsGiven) {
  installDefaultHardwareSource(kFixtures + "/hardware");
  EXPECT_EQ(valueOf(currentHardwareSource(), "Win32_BIOS", "Manufacturer"),
            text(u"Quelt Test Firmware"));
  installDefaultHardwareSource(kFixtures + "/hardware_odd");
  EXPECT_EQ(valueOf(currentHardwareSource(), "Win32_BIOS", "Manufacturer"),
            text(u"Caf\u00E9 BIOS"));
  setHardwareSource(nullptr);
  EXPECT_FALSE(currentHardwareSource().instances("Win32_BIOS").has_value())
      << "with no source installed the layer knows no class";
}

// Whether this machine lets us read `path` (the DMI serial and UUID files
// are root's only).
bool readable(const std::string& path) {
  // Every byte is read, not just the file opened, so a file that opens but fails on read counts as
  // unreadable. Only badbit counts as failure; reaching the end of the file does not.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return !file.bad();
}

TEST(LinuxHardwareSourceTest, ThisMachineAsItIs) {
  // The root here is "/" with the real CPUID reader. Each expectation is derived from what this
  // machine exposes, so the test holds wherever it runs.
  LinuxHardwareSource source("/", readCpuidLeaf1);
  const std::optional<CpuidLeaf1> leaf = readCpuidLeaf1();
  const std::string processorId = valueOf(source, "Win32_Processor", "ProcessorId");
  EXPECT_EQ(processorId, leaf ? text(processorIdText(*leaf)) : kNull);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(leaf.has_value()) << "every x86 processor here has CPUID leaf 1";
  EXPECT_NE(valueOf(source, "Win32_Processor", "Manufacturer"), kNull) << "vendor_id";
#endif
  // In this table, value holds the file name under /sys/class/dmi/id, not an expected value.
  const Expected dmi[] = {
      {"Win32_BIOS", "Manufacturer", "bios_vendor"},
      {"Win32_BIOS", "SerialNumber", "product_serial"},
      {"Win32_BaseBoard", "Manufacturer", "board_vendor"},
      {"Win32_BaseBoard", "SerialNumber", "board_serial"},
      {"Win32_ComputerSystemProduct", "UUID", "product_uuid"},
  };
  for (const Expected& e : dmi) {
    const std::string value = valueOf(source, e.className, e.property);
    const bool present = readable("/sys/class/dmi/id/" + e.value);
    // A property must be non-null exactly when its file is readable by this process.
    // RecordProperty only logs the value to the test report; it checks nothing.
    EXPECT_EQ(value != kNull, present) << e.value << ": " << value;
    RecordProperty(e.value, value);
  }
}

}  // namespace
