// The ACPI tables the board publishes, found as firmware finds them (the root pointer in the
// configuration table, the XSDT, the FADT's pointers), checked by their checksums and by iasl's
// disassembler; tables installed through EFI_ACPI_TABLE_PROTOCOL; and the SMBIOS structures.
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/Guid/Acpi.h"
#include "platform/Protocol/AcpiTable.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;

// Compares GUIDs by their bytes and returns null when no entry matches, so callers check the
// result before using it.
void *ConfigurationTable(const EFI_GUID &guid) {
  for (UINTN i = 0; i < gST->NumberOfTableEntries; i++) {
    if (std::memcmp(&gST->ConfigurationTable[i].VendorGuid, &guid, sizeof(EFI_GUID)) == 0) {
      return gST->ConfigurationTable[i].VendorTable;
    }
  }
  return nullptr;
}

// Adds modulo 256. A structure with a correct checksum byte sums to 0: 0xFF + 0x01 is 0x100, which
// wraps to 0.
uint8_t Sum(const uint8_t *bytes, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; i++) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  return sum;
}

// A view that does not own its bytes. They stay in the firmware's memory, so tables are walked
// again after an install or uninstall instead of reusing an old list.
struct Table {
  std::string signature;
  const uint8_t *bytes;
  uint32_t length;
};

// Takes the address as a directly usable pointer and does not check it. The signature at offset 0
// and the length at offset 4 are common to all tables walked here, including the FACS, which lacks
// the rest of the standard header.
Table TableAt(uint64_t address) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(address);
  uint32_t length = 0;
  std::memcpy(&length, bytes + 4, 4);
  return {std::string(reinterpret_cast<const char *>(bytes), 4), bytes, length};
}

// Every table reachable from the root pointer: the XSDT's entries, and the FADT's DSDT and FACS.
std::vector<Table> Walk() {
  // The order is part of the result: the XSDT, then its entries in turn, with the FACS and DSDT
  // straight after the FADT that points to them. Tests compare this order and use back() for the
  // last XSDT entry.
  std::vector<Table> tables;
  auto *rsdp = static_cast<EFI_ACPI_ROOT_POINTER *>(ConfigurationTable(gEfiAcpi20TableGuid));
  EXPECT_NE(rsdp, nullptr);
  if (rsdp == nullptr) {
    return tables;
  }
  EXPECT_EQ(std::memcmp(rsdp->Signature, "RSD PTR ", 8), 0);
  // The first 20 bytes have a checksum of their own, from the older form of the structure. The
  // extended checksum covers all 36.
  EXPECT_EQ(Sum(reinterpret_cast<uint8_t *>(rsdp), 20), 0);
  EXPECT_EQ(Sum(reinterpret_cast<uint8_t *>(rsdp), 36), 0);
  Table xsdt = TableAt(rsdp->XsdtAddress);
  tables.push_back(xsdt);
  // The 8-byte entries follow the 36-byte header. Four entries make a length of 68, read at 36,
  // 44, 52 and 60. These offsets are not multiples of 8, hence the memcpy.
  for (uint32_t at = 36; at + 8 <= xsdt.length; at += 8) {
    uint64_t address;
    std::memcpy(&address, xsdt.bytes + at, 8);
    Table table = TableAt(address);
    tables.push_back(table);
    if (table.signature == "FACP") {
      uint64_t facs, dsdt;
      // Offsets 132 and 140 are the FADT's 64-bit pointers; its older 32-bit ones are not looked
      // at.
      std::memcpy(&facs, table.bytes + 132, 8);
      std::memcpy(&dsdt, table.bytes + 140, 8);
      tables.push_back(TableAt(facs));
      tables.push_back(TableAt(dsdt));
    }
  }
  return tables;
}

bool HaveIasl() { return access("/usr/bin/iasl", X_OK) == 0; }

// Disassembles a table with iasl; the disassembly, or a failure.
std::string Disassemble(const Table &table, testing::AssertionResult *ok) {
  const std::string base = TempPath(table.signature);
  {
    // The inner scope closes the stream, so the whole table is on disk before iasl opens the file.
    std::ofstream out(base + ".dat", std::ios::binary);
    out.write(reinterpret_cast<const char *>(table.bytes), table.length);
  }
  int status = 0;
  std::string log = Run("cd " + base.substr(0, base.rfind('/')) + " && iasl -d " + base + ".dat", &status);
  std::ifstream in(base + ".dsl");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Both files go away on failure too; what iasl printed is kept in the assertion result.
  std::remove((base + ".dat").c_str());
  std::remove((base + ".dsl").c_str());
  *ok = status == 0 && !text.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << log;
  return text;
}

TEST(Am4Acpi, TablesHaveValidChecksumsAndDisassemble) {
  Install();
  std::vector<Table> tables = Walk();
  std::vector<std::string> signatures;
  for (const Table &t : tables) {
    signatures.push_back(t.signature);
    // The FACS is the one table here that has no checksum field.
    if (t.signature != "FACS") {
      EXPECT_EQ(Sum(t.bytes, t.length), 0) << t.signature;
    }
  }
  EXPECT_EQ(signatures, (std::vector<std::string>{"XSDT", "FACP", "FACS", "DSDT", "APIC", "MCFG", "HPET"}));
  // Placed after the checksum and order checks, so those still run on a machine without iasl.
  if (!HaveIasl()) {
    GTEST_SKIP() << "iasl is not installed";
  }
  struct Expect {
    const char *signature;
    std::vector<const char *> texts;
  } expects[] = {
      {"XSDT", {"[XSDT]"}},
      {"FACP", {"[FACP]", "Address : 0000000000000CF9", "Value to cause reset : 06"}},
      {"FACS", {"[FACS]", "Hardware Signature : 12345678"}},
      {"DSDT", {"Device (PCI0)", "EisaId (\"PNP0A08\")", "EisaId (\"PNP0A03\")"}},
      {"APIC", {"[APIC]", "Local Apic Address : FEE00000", "Address : FEC00000"}},
      {"MCFG", {"[MCFG]", "Base Address : 00000000F8000000", "End Bus Number : 3F"}},
      {"HPET", {"[HPET]", "Address : 00000000FED00000"}},
  };
  for (const Expect &e : expects) {
    SCOPED_TRACE(e.signature);
    for (const Table &t : tables) {
      if (t.signature != e.signature) {
        continue;
      }
      testing::AssertionResult ok = testing::AssertionSuccess();
      std::string text = Disassemble(t, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(text.find("**** Unknown"), std::string::npos) << text;
      EXPECT_EQ(text.find("Incorrect checksum"), std::string::npos) << text;
      for (const char *want : e.texts) {
        // iasl aligns its field names with spaces: compare with runs of spaces squeezed.
        std::string squeezed;
        for (char c : text) {
          // Drops a space only when the last character kept is also a space, so "Address :
          // FEC00000" becomes "Address : FEC00000".
          if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) {
            squeezed.push_back(c);
          }
        }
        EXPECT_NE(squeezed.find(want), std::string::npos) << want << "\n" << text;
      }
    }
  }
}

TEST(Am4Acpi, TableProtocolInstallsIntoTheXsdtAndFixesTheChecksum) {
  Install();
  auto *acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>(gEfiAcpiTableProtocolGuid);
  ASSERT_NE(acpi, nullptr);
  // A boot graphics resource table with a wrong checksum.
  std::vector<uint8_t> bgrt(56, 0);
  std::memcpy(bgrt.data(), "BGRT", 4);
  bgrt[4] = 56;
  bgrt[8] = 1;
  std::memcpy(bgrt.data() + 10, "KESTR ", 6);
  bgrt[36] = 1;     // Version.
  bgrt[37] = 1;     // Displayed.
  // Offset 9 is the checksum. The other bytes add up to 0x313, so the right value would be 0xED;
  // with 0x55 the sum ends in 0x68, and only a recomputed checksum can bring it to 0.
  bgrt[9] = 0x55;
  UINTN key = 0;
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, bgrt.data(), bgrt.size(), &key), EFI_SUCCESS);
  std::vector<Table> tables = Walk();
  ASSERT_EQ(tables.back().signature, "BGRT");
  EXPECT_EQ(Sum(tables.back().bytes, tables.back().length), 0);
  if (HaveIasl()) {
    testing::AssertionResult ok = testing::AssertionSuccess();
    std::string text = Disassemble(tables.back(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(text.find("[BGRT]"), std::string::npos);
  }
  // The size argument must equal the length in the table's header, here 55 against 56. The failed
  // call leaves key alone, since the next line still uninstalls the first table with it.
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, bgrt.data(), bgrt.size() - 1, &key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_SUCCESS);
  EXPECT_EQ(Walk().back().signature, "HPET");
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_NOT_FOUND);
}

TEST(Am4Smbios, EntryPointsAndStructures) {
  Install();
  auto *ep = static_cast<SMBIOS_TABLE_ENTRY_POINT *>(ConfigurationTable(gEfiSmbiosTableGuid));
  ASSERT_NE(ep, nullptr);
  EXPECT_EQ(std::memcmp(ep->AnchorString, "_SM_", 4), 0);
  EXPECT_EQ(Sum(reinterpret_cast<uint8_t *>(ep), 31), 0);
  auto *ep3 = static_cast<uint8_t *>(ConfigurationTable(gEfiSmbios3TableGuid));
  ASSERT_NE(ep3, nullptr);
  EXPECT_EQ(std::memcmp(ep3, "_SM3_", 5), 0);
  EXPECT_EQ(Sum(ep3, 24), 0);
  uint64_t address;
  std::memcpy(&address, ep3 + 16, 8);
  const auto *table = reinterpret_cast<const uint8_t *>(address);
  // Walk the structures: types, and the strings of the baseboard and the memory devices.
  std::vector<int> types;
  std::vector<std::string> memoryLocators;
  std::string board;
  size_t at = 0;
  // The address comes from the 3.0 entry point and the length from the older one, so the walk
  // works only if both describe the same table.
  const size_t size = ep->TableLength;
  while (at + 4 <= size) {
    const uint8_t type = table[at];
    const uint8_t length = table[at + 1];
    // The strings follow the formatted part; two zero bytes end a structure without strings.
    std::vector<std::string> strings;
    size_t s = at + length;
    // Without strings, the two zero bytes are skipped. With strings, s stops on the final zero and
    // the next structure is one byte on: "AB" and "C" starting at 100 end with that zero at 105,
    // so next is 106.
    size_t next = s + 2;
    if (s < size && table[s] != 0) {
      while (s < size && table[s] != 0) {
        std::string text(reinterpret_cast<const char *>(table + s));
        strings.push_back(text);
        s += text.size() + 1;
      }
      next = s + 1;
    }
    types.push_back(type);
    if (type == 2) {
      // String numbers start at 1, and 0 means no string. A 0 here would make at() throw, which
      // fails the test.
      board = strings.at(table[at + 5] - 1);
    }
    if (type == 17) {
      memoryLocators.push_back(strings.at(table[at + 16] - 1));
      EXPECT_EQ(table[at + 18], 0x1A);  // DDR4.
    }
    at = next;
    // Checked after at has moved on, so the final comparison with size proves that nothing follows
    // the end-of-table structure.
    if (type == 127) {
      break;
    }
  }
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 4, 16, 17, 17, 127}));
  EXPECT_EQ(ep->NumberOfSmbiosStructures, 8);
  EXPECT_EQ(board, "Z910Q-L");
  EXPECT_EQ(memoryLocators, (std::vector<std::string>{"DIMM_A1", "DIMM_B1"}));
  EXPECT_EQ(at, size);
}

}  // namespace
