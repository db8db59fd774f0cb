// ACPI and SMBIOS tables of the board. ACPI: the root pointer (ACPI 2.0 configuration table), the
// XSDT, FADT, FACS, a DSDT with the PCI root bridge, MADT, MCFG (ECAM at 0xF8000000, buses 0-63)
// and HPET; EFI_ACPI_TABLE_PROTOCOL adds and removes tables in the XSDT and fixes checksums.
// SMBIOS: BIOS, system, baseboard, processor, memory array and the two memory devices, behind the
// 2.1 ("_SM_") and 3.0 ("_SM3_") entry points.
#include <cstring>
#include <list>

#include "host/am4/Am4Internal.h"
#include "platform/Library/UefiLib.h"
#include "platform/Guid/Acpi.h"
#include "platform/Protocol/AcpiTable.h"

namespace host::am4 {

namespace {

// The XSDT buffer is allocated once for this many 8-byte entries, 36 + 8 * 64 = 548 bytes, and
// InstallAcpiTable refuses new tables before the entries could outgrow it.
constexpr size_t kXsdtCapacity = 64;

struct InstalledTable {
  UINTN key;
  std::vector<uint8_t> bytes;
};

// Everything the published tables point at lives here. The addresses of rsdp, smbios21, smbios30
// and the table buffers are handed out, so the object must stay in place until ResetTables has
// withdrawn them.
struct TableState {
  std::list<std::vector<uint8_t>> own;  // Stable addresses: the board's tables.
  std::list<InstalledTable> installed;   // Tables installed through the protocol.
  std::vector<uint8_t> xsdt;             // Sized for kXsdtCapacity entries.
  std::vector<uint8_t> *facp = nullptr;
  EFI_ACPI_ROOT_POINTER rsdp{};
  // Keys start at 1 and only grow, so a key that was uninstalled is not given to a later table of
  // the same state.
  UINTN nextKey = 1;
  std::vector<uint8_t> smbios;
  SMBIOS_TABLE_ENTRY_POINT smbios21{};
  std::array<uint8_t, 24> smbios30{};
};
std::unique_ptr<TableState> sTables;

// Adds modulo 256. Storing the negated sum in a checksum byte that was zero makes the whole range
// add up to 0: a sum of 0xF0 gives a checksum of 0x10.
uint8_t Sum(const uint8_t *bytes, size_t size) {
  uint8_t sum = 0;
  for (size_t i = 0; i < size; i++) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  return sum;
}

// Byte 9 is the checksum of the common ACPI header. It is cleared first because the old value
// would otherwise be counted in the sum. Call this after the last change to the table.
void FixChecksum(std::vector<uint8_t> &table) {
  table[9] = 0;
  table[9] = static_cast<uint8_t>(-Sum(table.data(), table.size()));
}

template <typename T>
void Put(std::vector<uint8_t> &bytes, size_t offset, T value) {
  // Copying with memcpy allows unaligned offsets, such as the 16-bit field at 53 in Hpet. There is
  // no bounds check, so offset + sizeof(T) must lie within the vector.
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Makes a zeroed table of the given length with the 36-byte common header filled in, so length
// must be at least 36. The checksum stays 0 until FixChecksum runs over the finished table.
std::vector<uint8_t> Header(const char *signature, uint32_t length, uint8_t revision) {
  std::vector<uint8_t> t(length, 0);
  std::memcpy(t.data(), signature, 4);
  Put<uint32_t>(t, 4, length);
  t[8] = revision;
  std::memcpy(t.data() + 10, "KESTR ", 6);
  std::memcpy(t.data() + 16, "AM4BOARD", 8);
  Put<uint32_t>(t, 24, 0x00000601);
  std::memcpy(t.data() + 28, "KSTR", 4);
  Put<uint32_t>(t, 32, 0x00010013);
  return t;
}

// A generic address structure.
void PutGas(std::vector<uint8_t> &t, size_t offset, uint8_t space, uint8_t bits, uint8_t access, uint64_t address) {
  t[offset] = space;
  t[offset + 1] = bits;
  t[offset + 2] = 0;
  t[offset + 3] = access;
  Put<uint64_t>(t, offset + 4, address);
}

// AML package length of a body of n bytes (the length counts its own bytes).
std::vector<uint8_t> PkgLength(size_t body) {
  // One byte can hold a length up to 63, itself included. The 30-byte device body in Dsdt becomes
  // 31, or 0x1F.
  if (body + 1 < 64) {
    return {static_cast<uint8_t>(body + 1)};
  }
  // The two-byte form puts the low four bits in the first byte, where 0x40 announces one more
  // byte, and the next eight bits in the second. A body of 100 gives a total of 102 (0x66),
  // encoded as 0x46 0x06. It reaches totals up to 4095.
  const size_t total = body + 2;
  return {static_cast<uint8_t>(0x40 | (total & 0x0F)), static_cast<uint8_t>(total >> 4)};
}

void Append(std::vector<uint8_t> &out, const std::vector<uint8_t> &more) { out.insert(out.end(), more.begin(), more.end()); }

// Encodes Name (name, value) as ten bytes: the name opcode, exactly four name characters, the
// DWORD prefix 0x0C and the value with its low byte first.
std::vector<uint8_t> NameDword(const char *name, uint32_t value) {
  std::vector<uint8_t> out = {0x08, static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]),
                              static_cast<uint8_t>(name[2]), static_cast<uint8_t>(name[3]), 0x0C};
  for (int i = 0; i < 4; i++) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return out;
}

// Works from the inside out, because each package length stands before its body and counts it. The
// device body is 30 bytes, the scope body 38 and the AML 40, so the table comes to 76 bytes.
std::vector<uint8_t> Dsdt() {
  // Device (PCI0) { Name (_HID, EisaId ("PNP0A08")) Name (_CID, EisaId ("PNP0A03")) Name (_UID, Zero) }
  std::vector<uint8_t> device = {'P', 'C', 'I', '0'};
  // Stored low byte first this is 41 D0 0A 08, the compressed form of PNP0A08.
  Append(device, NameDword("_HID", 0x080AD041));
  Append(device, NameDword("_CID", 0x030AD041));
  Append(device, {0x08, '_', 'U', 'I', 'D', 0x00});
  std::vector<uint8_t> deviceOp = {0x5B, 0x82};
  Append(deviceOp, PkgLength(device.size()));
  Append(deviceOp, device);
  // Scope (\_SB) { ... }
  std::vector<uint8_t> scope = {0x5C, '_', 'S', 'B', '_'};
  Append(scope, deviceOp);
  std::vector<uint8_t> aml = {0x10};
  Append(aml, PkgLength(scope.size()));
  Append(aml, scope);
  std::vector<uint8_t> t = Header("DSDT", static_cast<uint32_t>(36 + aml.size()), 2);
  std::memcpy(t.data() + 36, aml.data(), aml.size());
  return t;
}

// Starts with the 44-byte fixed part and appends one record after another. Processors get APIC ids
// 0 to threads - 1 and the I/O APIC takes the next one, so 12 threads give it id 12. Ids are
// single bytes.
std::vector<uint8_t> Madt(uint32_t threads) {
  std::vector<uint8_t> t = Header("APIC", 44, 4);
  Put<uint32_t>(t, 36, 0xFEE00000);
  Put<uint32_t>(t, 40, 1);  // PC-AT compatible 8259s.
  for (uint32_t i = 0; i < threads; i++) {
    Append(t, {0, 8, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1, 0, 0, 0});
  }
  // The address bytes are little-endian, 0xFEC00000, and the last four set the first global
  // interrupt to 0.
  Append(t, {1, 12, static_cast<uint8_t>(threads), 0, 0x00, 0x00, 0xC0, 0xFE, 0, 0, 0, 0});  // I/O APIC.
  Append(t, {2, 10, 0, 0, 2, 0, 0, 0, 0, 0});        // IRQ 0 -> GSI 2.
  // The low flag bits 11 mean active low and the next two bits 11 mean level triggered, together
  // 0x0F. The interrupt number must agree with the 9 that Fadt stores at offset 46.
  Append(t, {2, 10, 0, 9, 9, 0, 0, 0, 0x0F, 0x00});  // SCI: level, active low.
  Append(t, {4, 6, 0xFF, 0x05, 0x00, 0x01});        // NMI on LINT1 of every processor.
  // Header wrote 44, which is out of date once records were appended. With 16 threads the table
  // has 44 + 128 + 12 + 10 + 10 + 6 = 210 bytes.
  Put<uint32_t>(t, 4, static_cast<uint32_t>(t.size()));
  return t;
}

std::vector<uint8_t> Mcfg() {
  std::vector<uint8_t> t = Header("MCFG", 60, 1);
  Put<uint64_t>(t, 44, kEcamBase);
  Put<uint16_t>(t, 52, 0);
  t[54] = 0;
  // The last bus number is inclusive and each bus takes 1 MiB of ECAM, so a 64 MiB window gives
  // 63.
  t[55] = static_cast<uint8_t>((kEcamSize >> 20) - 1);
  return t;
}

std::vector<uint8_t> Hpet() {
  std::vector<uint8_t> t = Header("HPET", 56, 1);
  Put<uint32_t>(t, 36, 0x10228201);
  PutGas(t, 40, 0, 64, 0, 0xFED00000);
  t[52] = 0;
  Put<uint16_t>(t, 53, 0x37EE);
  t[55] = 0;
  return t;
}

// Both addresses are stored as they are, so the FACS and DSDT buffers must already be where they
// will stay. Only the 64-bit pointers at 132 and 140 are filled, since a host address may not fit
// the 32-bit ones, which remain 0.
std::vector<uint8_t> Fadt(uint64_t facs, uint64_t dsdt) {
  std::vector<uint8_t> t = Header("FACP", 276, 6);
  t[45] = 1;  // Desktop.
  Put<uint16_t>(t, 46, 9);
  // The SMI command port. Writing the value at offset 52 to it enables ACPI mode, and the value at
  // 53 disables it.
  Put<uint32_t>(t, 48, 0xB0);
  t[52] = 0xA0;
  t[53] = 0xA1;
  Put<uint32_t>(t, 56, 0x800);
  Put<uint32_t>(t, 64, 0x804);
  Put<uint32_t>(t, 76, 0x808);
  Put<uint32_t>(t, 80, 0x820);
  // Block lengths in bytes. They have to match the bit widths of the extended blocks further down:
  // 4, 2, 4 and 8 bytes against 32, 16, 32 and 64 bits.
  t[88] = 4;
  t[89] = 2;
  t[91] = 4;
  t[92] = 8;
  // Latencies above 100 and 1000 microseconds tell the system that C2 and C3 are not supported, so
  // 101 and 1001 are the smallest values that say so.
  Put<uint16_t>(t, 96, 101);
  Put<uint16_t>(t, 98, 1001);
  t[108] = 0x32;                 // Century in CMOS.
  Put<uint16_t>(t, 109, 0x0003);  // Legacy devices, 8042.
  Put<uint32_t>(t, 112, 0x000004A5);  // WBINVD, C1, power button, RTC S4, reset register.
  // The reset register: the system resets the machine by writing the value at offset 128, 0x06, to
  // this I/O port.
  PutGas(t, 116, 1, 8, 1, 0xCF9);
  t[128] = 0x06;
  Put<uint64_t>(t, 132, facs);
  Put<uint64_t>(t, 140, dsdt);
  // The extended forms of the 32-bit port fields at 56, 64, 76 and 80. Both forms name the same
  // ports, so change them together.
  PutGas(t, 148, 1, 32, 3, 0x800);
  PutGas(t, 172, 1, 16, 2, 0x804);
  PutGas(t, 208, 1, 32, 3, 0x808);
  PutGas(t, 220, 1, 64, 1, 0x820);
  return t;
}

// The FACS has neither the common header nor a checksum, so it is built without Header and
// InstallTables does not pass it to FixChecksum.
std::vector<uint8_t> Facs() {
  std::vector<uint8_t> t(64, 0);
  std::memcpy(t.data(), "FACS", 4);
  Put<uint32_t>(t, 4, 64);
  Put<uint32_t>(t, 8, 0x12345678);  // Hardware signature.
  t[32] = 2;                         // Version.
  return t;
}

// Writes the XSDT again in place from both lists and then renews the root pointer's checksums. It
// has to run after every change to the lists, because the entries are raw addresses of the table
// buffers.
void RebuildXsdt() {
  TableState &s = *sTables;
  std::vector<uint64_t> entries;
  for (auto &table : s.own) {
    const char *sig = reinterpret_cast<const char *>(table.data());
    // The DSDT and the FACS are reached through the FADT, so they get no entry of their own.
    if (std::memcmp(sig, "DSDT", 4) != 0 && std::memcmp(sig, "FACS", 4) != 0 && std::memcmp(sig, "XSDT", 4) != 0) {
      entries.push_back(reinterpret_cast<uint64_t>(table.data()));
    }
  }
  for (auto &table : s.installed) {
    entries.push_back(reinterpret_cast<uint64_t>(table.bytes.data()));
  }
  // The board's FADT, MADT, MCFG and HPET give 36 + 8 * 4 = 68 bytes, and an installed table makes
  // it 76. After a removal, old bytes may remain behind this length, where neither readers nor the
  // checksum look.
  const uint32_t length = static_cast<uint32_t>(36 + 8 * entries.size());
  std::vector<uint8_t> header = Header("XSDT", length, 1);
  std::memcpy(s.xsdt.data(), header.data(), 36);
  for (size_t i = 0; i < entries.size(); i++) {
    std::memcpy(s.xsdt.data() + 36 + 8 * i, &entries[i], 8);
  }
  s.xsdt[9] = 0;
  s.xsdt[9] = static_cast<uint8_t>(-Sum(s.xsdt.data(), length));
  s.rsdp.XsdtAddress = reinterpret_cast<uint64_t>(s.xsdt.data());
  s.rsdp.Checksum = 0;
  // The first checksum covers only the 20 bytes of the ACPI 1.0 structure. The extended one covers
  // all 36 bytes including this checksum, so it must be computed second.
  s.rsdp.Checksum = static_cast<uint8_t>(-Sum(reinterpret_cast<uint8_t *>(&s.rsdp), 20));
  s.rsdp.ExtendedChecksum = 0;
  s.rsdp.ExtendedChecksum = static_cast<uint8_t>(-Sum(reinterpret_cast<uint8_t *>(&s.rsdp), 36));
}

// Keeps its own copy of the table, so the caller may free Buffer afterwards. Size must equal the
// length in the table's header, but the checksum need not be right, as it is recomputed in the
// copy.
EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *, VOID *Buffer, UINTN Size, UINTN *Key) {
  if (Buffer == nullptr || Key == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER) || !sTables) {
    return EFI_INVALID_PARAMETER;
  }
  uint32_t length = 0;
  std::memcpy(&length, static_cast<uint8_t *>(Buffer) + 4, 4);
  if (length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  // Eight slots are held back for the board's own tables, so at most 56 tables can be installed:
  // with 56 present, 56 + 8 reaches 64 and the call is refused.
  if (sTables->installed.size() + 8 >= kXsdtCapacity) {
    return EFI_OUT_OF_RESOURCES;
  }
  InstalledTable table{sTables->nextKey++, std::vector<uint8_t>(static_cast<uint8_t *>(Buffer),
                                                                static_cast<uint8_t *>(Buffer) + Size)};
  FixChecksum(table.bytes);
  *Key = table.key;
  // Moving the vector keeps its heap buffer, and list nodes do not move, so the address that
  // RebuildXsdt enters stays valid until the table is erased.
  sTables->installed.push_back(std::move(table));
  RebuildXsdt();
  return EFI_SUCCESS;
}

// Searches only the installed tables, so the board's own cannot be removed through the protocol.
EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *, UINTN Key) {
  if (!sTables) {
    return EFI_NOT_FOUND;
  }
  for (auto it = sTables->installed.begin(); it != sTables->installed.end(); ++it) {
    if (it->key == Key) {
      // The XSDT still holds the address of the freed buffer here, so the rebuild must follow at
      // once. The iterator is dead too, which is why the loop returns instead of going on.
      sTables->installed.erase(it);
      RebuildXsdt();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_ACPI_TABLE_PROTOCOL sAcpiTable = {InstallAcpiTable, UninstallAcpiTable};

//
// SMBIOS.
//
struct SmbiosBuilder {
  std::vector<uint8_t> bytes;
  // Also the handle of the next structure, so handles run from 0 in the order of the Add calls.
  uint16_t count = 0;
  uint16_t largest = 0;

  // A structure: its formatted part (type, length and handle are filled here) and its strings.
  void Add(uint8_t type, std::vector<uint8_t> formatted, const std::vector<std::string> &strings) {
    formatted[0] = type;
    // Counts the formatted part only, without the strings, and is a single byte. The vector must
    // hold at least the four header bytes written here.
    formatted[1] = static_cast<uint8_t>(formatted.size());
    formatted[2] = static_cast<uint8_t>(count);
    formatted[3] = static_cast<uint8_t>(count >> 8);
    const size_t start = bytes.size();
    Append(bytes, formatted);
    for (const std::string &text : strings) {
      bytes.insert(bytes.end(), text.begin(), text.end());
      bytes.push_back(0);
    }
    // The string set ends with an empty string. Without strings two zero bytes are needed, so the
    // closing type 127 structure takes 4 + 2 = 6 bytes.
    if (strings.empty()) {
      bytes.push_back(0);
    }
    bytes.push_back(0);
    largest = std::max<uint16_t>(largest, static_cast<uint16_t>(bytes.size() - start));
    count++;
  }
};

std::vector<uint8_t> Formatted(size_t length) { return std::vector<uint8_t>(length, 0); }

void PutU16(std::vector<uint8_t> &t, size_t at, uint16_t v) { std::memcpy(&t[at], &v, 2); }
void PutU32(std::vector<uint8_t> &t, size_t at, uint32_t v) { std::memcpy(&t[at], &v, 4); }

// String fields hold the 1-based position in the list given to Add, with 0 for no string, so
// reordering a list means renumbering its fields. Besides returning the bytes, it stores the
// largest size and the count in smbios21, which BuildSmbiosEntryPoints then checksums.
std::vector<uint8_t> BuildSmbios(const Am4Description &d) {
  SmbiosBuilder b;
  const BoardIdentity &id = d.identity;
  {
    auto t = Formatted(0x1A);  // BIOS.
    t[4] = 1;
    t[5] = 2;
    PutU16(t, 6, 0xF000);
    t[8] = 3;
    // 0xFF sends the reader to the extended ROM size at offset 24.
    t[9] = 0xFF;
    const uint64_t characteristics = 0x000000007BCB9880ULL;  // PCI, upgradeable, shadowing, boot from CD, EDD...
    std::memcpy(&t[10], &characteristics, 8);
    t[18] = 0x03;  // ACPI, USB legacy.
    t[19] = 0x0D;  // BIOS boot specification, targeted content distribution, UEFI.
    t[20] = 6;
    t[21] = 1;
    t[22] = 0xFF;
    t[23] = 0xFF;
    PutU16(t, 24, 0x0010);  // 16 MB of ROM.
    b.Add(0, t, {id.biosVendor, id.biosVersion, id.biosDate});
  }
  {
    auto t = Formatted(0x1B);  // System.
    t[4] = 1;
    t[5] = 2;
    t[6] = 3;
    t[7] = 4;
    for (int i = 0; i < 16; i++) {
      // A fixed UUID, 0x30, 0x37 and so on up to 0x99, so the system looks the same on every boot.
      t[8 + i] = static_cast<uint8_t>(0x30 + i * 7);
    }
    t[24] = 0x06;  // Woken by the power switch.
    t[25] = 5;
    t[26] = 6;
    b.Add(1, t, {id.manufacturer, id.product, "System Version", "System Serial Number", "SKU", "Desktop"});
  }
  {
    auto t = Formatted(0x0F);  // Baseboard.
    t[4] = 1;
    t[5] = 2;
    t[6] = 3;
    t[7] = 4;
    t[8] = 5;
    t[9] = 0x09;  // Hosting board, replaceable.
    t[10] = 6;
    PutU16(t, 11, 0xFFFF);
    t[13] = 0x0A;  // Motherboard.
    b.Add(2, t, {id.manufacturer, id.product, id.version, id.serial, "Default string", "Default string"});
  }
  {
    const CpuDescription &cpu = d.cpu;
    auto t = Formatted(0x30);  // Processor.
    t[4] = 1;
    t[5] = 3;     // Central processor.
    t[6] = 0xFE;  // Family in the second field.
    t[7] = 2;
    PutU32(t, 8, cpu.signature);
    PutU32(t, 12, 0x178BFBFF);
    t[16] = 3;
    // With the top bit set, the low seven bits are the voltage in tenths: 0x0B is 11.
    t[17] = 0x8B;  // 1.1 V.
    PutU16(t, 18, static_cast<uint16_t>(cpu.baseClock100Khz / 10));
    PutU16(t, 20, 4350);
    PutU16(t, 22, static_cast<uint16_t>(cpu.clockMhz));
    t[24] = 0x41;  // Populated, enabled.
    t[25] = 0x31;  // Socket AM4.
    PutU16(t, 26, 0xFFFF);
    PutU16(t, 28, 0xFFFF);
    PutU16(t, 30, 0xFFFF);
    t[35] = static_cast<uint8_t>(cpu.cores);
    t[36] = static_cast<uint8_t>(cpu.cores);
    t[37] = static_cast<uint8_t>(cpu.threads);
    PutU16(t, 38, 0x00FC);
    PutU16(t, 40, 0x006B);  // Zen.
    b.Add(4, t, {"AM4", "Advanced Micro Devices, Inc.", cpu.brand});
  }
  // Must be read before the array is added, since Add uses the current count as the handle. Four
  // structures precede it, so the handle is 4.
  const uint16_t arrayHandle = b.count;
  {
    auto t = Formatted(0x17);  // Physical memory array.
    t[4] = 0x03;
    t[5] = 0x03;
    t[6] = 0x03;
    PutU32(t, 7, 64U * 1024 * 1024);  // 64 GiB in KiB.
    PutU16(t, 11, 0xFFFE);
    PutU16(t, 13, static_cast<uint16_t>(d.dimms.size()));
    b.Add(16, t, {});
  }
  // Empty slots get a structure too, which keeps their number equal to the device count in the
  // array at offset 13. A size of 0 marks the slot as empty.
  for (size_t slot = 0; slot < d.dimms.size(); slot++) {
    const DimmDescription &dimm = d.dimms[slot];
    auto t = Formatted(0x28);  // Memory device.
    PutU16(t, 4, arrayHandle);
    PutU16(t, 6, 0xFFFE);
    PutU16(t, 8, dimm.present ? 64 : 0xFFFF);
    PutU16(t, 10, dimm.present ? 64 : 0xFFFF);
    PutU16(t, 12, static_cast<uint16_t>(dimm.present ? dimm.sizeMb : 0));
    t[14] = 0x09;  // DIMM.
    t[16] = 1;
    t[17] = 2;
    t[18] = 0x1A;  // DDR4.
    PutU16(t, 19, 0x0080);
    PutU16(t, 21, static_cast<uint16_t>(dimm.present ? dimm.spdSpeedMhz : 0));
    // String numbers 3 to 6 exist only in the list of a present module. An empty slot passes two
    // strings, so these fields must be 0 there.
    t[23] = dimm.present ? 3 : 0;
    t[24] = dimm.present ? 4 : 0;
    t[25] = dimm.present ? 5 : 0;
    t[26] = dimm.present ? 6 : 0;
    t[27] = dimm.present ? 1 : 0;
    PutU16(t, 32, static_cast<uint16_t>(dimm.present ? dimm.speedMhz : 0));
    PutU16(t, 34, 1200);
    PutU16(t, 36, 1350);
    PutU16(t, 38, 1350);
    const std::string locator = slot == 0 ? "DIMM_A1" : "DIMM_B1";
    const std::string bank = slot == 0 ? "BANK 0" : "BANK 1";
    if (dimm.present) {
      b.Add(17, t, {locator, bank, "Corsair", dimm.serial, "Not Specified", dimm.partNumber});
    } else {
      b.Add(17, t, {locator, bank});
    }
  }
  b.Add(127, Formatted(4), {});
  // Read after the end structure was added, so that it is counted as well.
  sTables->smbios21.MaxStructureSize = b.largest;
  sTables->smbios21.NumberOfSmbiosStructures = b.count;
  return b.bytes;
}

// Needs s.smbios in its final place, because both entry points store its address and size.
void BuildSmbiosEntryPoints() {
  TableState &s = *sTables;
  SMBIOS_TABLE_ENTRY_POINT &ep = s.smbios21;
  std::memcpy(ep.AnchorString, "_SM_", 4);
  ep.EntryPointLength = 0x1F;
  ep.MajorVersion = 3;
  ep.MinorVersion = 2;
  std::memcpy(ep.IntermediateAnchorString, "_DMI_", 5);
  ep.TableLength = static_cast<UINT16>(s.smbios.size());
  const uint64_t address = reinterpret_cast<uint64_t>(s.smbios.data());
  ep.TableAddress = address <= 0xFFFFFFFFULL ? static_cast<UINT32>(address) : 0;  // Reachable through _SM3_ only.
  ep.SmbiosBcdRevision = 0x32;
  auto *bytes = reinterpret_cast<uint8_t *>(&ep);
  // The inner checksum covers the 15 bytes from "_DMI_" on. The outer one spans all 31 bytes, this
  // checksum included, so it comes second.
  ep.IntermediateChecksum = static_cast<uint8_t>(-Sum(bytes + 0x10, 0x0F));
  ep.EntryPointStructureChecksum = static_cast<uint8_t>(-Sum(bytes, 0x1F));
  auto &ep3 = s.smbios30;
  std::memcpy(ep3.data(), "_SM3_", 5);
  ep3[6] = 24;
  ep3[7] = 3;
  ep3[8] = 2;
  ep3[9] = 0;
  ep3[10] = 1;
  const uint32_t maxSize = static_cast<uint32_t>(s.smbios.size());
  std::memcpy(&ep3[12], &maxSize, 4);
  std::memcpy(&ep3[16], &address, 8);
  ep3[5] = static_cast<uint8_t>(-Sum(ep3.data(), 24));
}

}  // namespace

// Builds the tables in the order of their pointers: FACS and DSDT before the FADT, all of them
// before the XSDT, and publishes only finished structures. On a failure it returns the status and
// leaves earlier publications to ResetTables.
EFI_STATUS InstallTables(Board &board) {
  sTables = std::make_unique<TableState>();
  TableState &s = *sTables;
  s.xsdt.assign(36 + 8 * kXsdtCapacity, 0);
  // References into a std::list survive later insertions, so facs and dsdt remain usable while
  // more tables are added.
  std::vector<uint8_t> &facs = s.own.emplace_back(Facs());
  std::vector<uint8_t> &dsdt = s.own.emplace_back(Dsdt());
  FixChecksum(dsdt);
  std::vector<uint8_t> &fadt = s.own.emplace_back(
      Fadt(reinterpret_cast<uint64_t>(facs.data()), reinterpret_cast<uint64_t>(dsdt.data())));
  FixChecksum(fadt);
  s.facp = &fadt;
  for (std::vector<uint8_t> table : {Madt(board.description.cpu.threads), Mcfg(), Hpet()}) {
    FixChecksum(table);
    s.own.push_back(std::move(table));
  }
  std::memcpy(s.rsdp.Signature, "RSD PTR ", 8);
  std::memcpy(s.rsdp.OemId, "KESTR ", 6);
  s.rsdp.Revision = 2;
  s.rsdp.Length = sizeof(EFI_ACPI_ROOT_POINTER);
  // The signature, OEM id, revision and length must be set by now, as the root pointer's checksums
  // cover them.
  RebuildXsdt();
  EFI_STATUS status = gBS->InstallConfigurationTable(&gEfiAcpi20TableGuid, &s.rsdp);
  if (EFI_ERROR(status)) {
    return status;
  }
  EFI_HANDLE handle = nullptr;
  status = InstallInterface(&handle, &gEfiAcpiTableProtocolGuid, &sAcpiTable);
  if (EFI_ERROR(status)) {
    return status;
  }
  s.smbios = BuildSmbios(board.description);
  BuildSmbiosEntryPoints();
  status = gBS->InstallConfigurationTable(&gEfiSmbiosTableGuid, &s.smbios21);
  if (!EFI_ERROR(status)) {
    status = gBS->InstallConfigurationTable(&gEfiSmbios3TableGuid, s.smbios30.data());
  }
  return status;
}

void ResetTables() {
  // The configuration table entries point into sTables, so they are removed by installing null
  // before the state is freed.
  if (sTables && gBS != nullptr) {
    (void)gBS->InstallConfigurationTable(&gEfiAcpi20TableGuid, nullptr);  // Absent when the core is gone.
    (void)gBS->InstallConfigurationTable(&gEfiSmbiosTableGuid, nullptr);
    (void)gBS->InstallConfigurationTable(&gEfiSmbios3TableGuid, nullptr);
  }
  sTables.reset();
}

// Returns copies, the XSDT first, then the board's tables including DSDT and FACS, then the
// installed ones. The list is empty when no tables exist.
std::vector<AcpiTableCopy> AcpiTables() {
  std::vector<AcpiTableCopy> out;
  if (!sTables) {
    return out;
  }
  auto add = [&](const uint8_t *bytes, size_t size) {
    out.push_back({std::string(reinterpret_cast<const char *>(bytes), 4), std::vector<uint8_t>(bytes, bytes + size)});
  };
  // The buffer is sized for the full capacity, so the used length is taken from the header.
  uint32_t xsdtLength = 0;
  std::memcpy(&xsdtLength, sTables->xsdt.data() + 4, 4);
  add(sTables->xsdt.data(), xsdtLength);
  for (auto &table : sTables->own) {
    add(table.data(), table.size());
  }
  for (auto &table : sTables->installed) {
    add(table.bytes.data(), table.bytes.size());
  }
  return out;
}

std::vector<uint8_t> SmbiosTable() { return sTables ? sTables->smbios : std::vector<uint8_t>{}; }

}  // namespace host::am4
