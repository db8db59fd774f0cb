// The board's hardware as the processor reaches it: PCI configuration space through the ECAM
// window, the legacy ports, the root bridge and PCI I/O; the port trace; CMOS; the SMBus and SPD;
// the MMIO banks; CPUID and MSRs of the family 17h processor.
#include <unistd.h>

#include <cstring>

#include "host/core/HostCore.h"
#include "platform/Library/IoLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/PciIo.h"
#include "platform/Protocol/PciRootBridgeIo.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;
using host::am4::Am4Description;
using host::am4::DefaultAm4Board;

UINTN Ecam(unsigned bus, unsigned device, unsigned function, unsigned reg) {
  return 0xF8000000ULL + ((bus * 32 + device) * 8 + function) * 4096ULL + reg;
}

TEST(Am4Pci, EcamAddressesTheBoardsFunctions) {
  Install();
  struct Case {
    unsigned bus, device, function;
    UINT32 id;  // Device id and vendor id as one value; all ones: no function.
    UINT16 classWord;
  } cases[] = {
      {0, 0x00, 0, 0x14501022, 0x0600},  // Root complex.
      {0, 0x01, 3, 0x14531022, 0x0604},  // The chipset's root port.
      {0, 0x08, 1, 0x14541022, 0x0604},
      {0, 0x18, 0, 0x14601022, 0x0600},  // Data fabric, functions 0-7.
      {0, 0x18, 7, 0x14671022, 0x0600},
      {1, 0x00, 0, 0x67DF1002, 0x0300},  // Graphics.
      {2, 0x00, 0, 0xA808144D, 0x0108},  // NVMe.
      {3, 0x00, 1, 0x43C81022, 0x0106},  // Chipset SATA.
      {4, 0x00, 2, 0x79011022, 0x0106},  // Processor SATA.
      {0, 0x11, 0, 0xFFFFFFFF, 0xFFFF},  // Nothing at 0:11.0.
      {3, 0x05, 0, 0xFFFFFFFF, 0xFFFF},
      {9, 0x00, 0, 0xFFFFFFFF, 0xFFFF},
      {63, 0x1F, 7, 0xFFFFFFFF, 0xFFFF},  // The window's last function.
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.bus << ":" << c.device << "." << c.function);
    EXPECT_EQ(MmioRead32(Ecam(c.bus, c.device, c.function, 0)), c.id);
    EXPECT_EQ(MmioRead16(Ecam(c.bus, c.device, c.function, 0x0A)), c.classWord);
    // The legacy configuration ports reach the same space.
    IoWrite32(0xCF8, 0x80000000U | (c.bus << 16) | (c.device << 11) | (c.function << 8));
    EXPECT_EQ(IoRead32(0xCFC), c.id);
  }
  // Byte and word reads inside a register, and the bridges' bus numbers.
  EXPECT_EQ(MmioRead8(Ecam(3, 0, 1, 2)), 0xC8);
  EXPECT_EQ(MmioRead8(Ecam(0, 1, 3, 0x19)), 3);
  EXPECT_EQ(MmioRead8(Ecam(0, 8, 1, 0x19)), 4);
  // Function 0 of a multi-function device says so; a single-function one does not.
  EXPECT_EQ(MmioRead8(Ecam(0, 0x18, 0, 0x0E)), 0x80);
  EXPECT_EQ(MmioRead8(Ecam(5, 0, 0, 0x0E)), 0x00);
}

TEST(Am4Pci, IdentificationIsReadOnlyAndCommandIsWritable) {
  Install();
  MmioWrite32(Ecam(3, 0, 1, 0), 0x12345678);
  EXPECT_EQ(MmioRead32(Ecam(3, 0, 1, 0)), 0x43C81022U);
  MmioWrite16(Ecam(3, 0, 1, 4), 0x0006);
  EXPECT_EQ(MmioRead16(Ecam(3, 0, 1, 4)), 0x0006);
  MmioWrite32(Ecam(9, 0, 0, 0), 0);  // Nothing there: dropped.
  EXPECT_EQ(MmioRead32(Ecam(9, 0, 0, 0)), 0xFFFFFFFFU);
}

TEST(Am4Pci, VariantWithoutNvmeHasNoNvmeController) {
  Am4Description board = DefaultAm4Board();
  std::erase_if(board.drives, [](const auto &d) { return d.bus == host::am4::DriveBus::Nvme; });
  Install(board);
  EXPECT_EQ(MmioRead32(Ecam(2, 0, 0, 0)), 0xFFFFFFFFU);
  EXPECT_EQ(MmioRead32(Ecam(0, 1, 2, 0)), 0x14531022U);  // The slot's bridge stays.
}

TEST(Am4Pci, SmnIndexDataPairReadsTheMemoryChannels) {
  Install();
  auto smn = [](UINT32 address) {
    MmioWrite32(Ecam(0, 0, 0, 0xB8), address);
    return MmioRead32(Ecam(0, 0, 0, 0xBC));
  };
  // Platform type 2: channel A at unit 0x150000, channel B at 0x50000; tCL is bits 0-5 of 0x204.
  EXPECT_EQ(smn(0x150204) & 0x3F, 16U);
  EXPECT_EQ(smn(0x50204) & 0x3F, 16U);
  EXPECT_NE(smn(0x150200) & 0x7F, 0U);
  MmioWrite32(Ecam(0, 0, 0, 0xB8), 0x150300);
  MmioWrite32(Ecam(0, 0, 0, 0xBC), 0xCAFE);
  EXPECT_EQ(host::am4::SmnRegister(0x150300), 0xCAFEU);

  // Without the second module its channel is absent (register 0x200 reads 0).
  Am4Description single = DefaultAm4Board();
  single.dimms[1].present = false;
  Install(single);
  EXPECT_EQ(smn(0x50200) & 0x7F, 0U);
  EXPECT_NE(smn(0x150200) & 0x7F, 0U);
}

TEST(Am4Pci, MemoryControllerOfTheOtherPlatformTypes) {
  // Type 3: the channels' units are swapped.
  Am4Description swapped = DefaultAm4Board();
  swapped.dimms[1].present = false;
  swapped.monitor.platformType = 3;
  Install(swapped);
  MmioWrite32(Ecam(0, 0, 0, 0xB8), 0x50200);
  EXPECT_NE(MmioRead32(Ecam(0, 0, 0, 0xBC)) & 0x7F, 0U);  // Channel A (slot 0) is unit 0x50000 now.
  MmioWrite32(Ecam(0, 0, 0, 0xB8), 0x150200);
  EXPECT_EQ(MmioRead32(Ecam(0, 0, 0, 0xBC)) & 0x7F, 0U);

  // Type 1: the data fabric's function 2, its channel chosen by function 1 register 0x10C.
  Am4Description direct = DefaultAm4Board();
  direct.dimms[1].present = false;
  direct.monitor.platformType = 1;
  Install(direct);
  MmioAnd32(Ecam(0, 0x18, 1, 0x10C), ~0x7U);  // Channel A.
  EXPECT_NE(MmioRead32(Ecam(0, 0x18, 2, 0x40)), 0U);
  EXPECT_EQ(MmioRead32(Ecam(0, 0x18, 2, 0x204)) & 0x7F, 16U);
  MmioAndThenOr32(Ecam(0, 0x18, 1, 0x10C), ~0x6U, 1);  // Channel B: no module.
  EXPECT_EQ(MmioRead32(Ecam(0, 0x18, 2, 0x40)), 0U);
  EXPECT_EQ(MmioRead32(Ecam(0, 0x18, 2, 0x48)), 0U);
  // The indirect pair: the index write completes at once (bit 31 reads 1).
  MmioWrite32(Ecam(0, 0x18, 2, 0x98), 0x3041);
  EXPECT_EQ(MmioRead32(Ecam(0, 0x18, 2, 0x98)), 0x80003041U);
  EXPECT_EQ(MmioRead32(Ecam(0, 0x18, 2, 0x9C)), 0U);
}

TEST(Am4Pci, RootBridgeAndPciIoReachTheSameSpace) {
  Install();
  auto *root = Locate<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid);
  ASSERT_NE(root, nullptr);
  UINT16 classWord = 0;
  ASSERT_EQ(root->Pci.Read(root, EfiPciWidthUint16, EFI_PCI_ADDRESS(4, 0, 2, 0x0A), 1, &classWord), EFI_SUCCESS);
  EXPECT_EQ(classWord, 0x0106);
  UINT8 secondary = 0;
  ASSERT_EQ(root->Pci.Read(root, EfiPciWidthUint8, EFI_PCI_ADDRESS(0, 1, 3, 0x19), 1, &secondary), EFI_SUCCESS);
  EXPECT_EQ(secondary, 3);
  UINT32 ids[2] = {};
  ASSERT_EQ(root->Mem.Read(root, EfiPciWidthUint32, Ecam(0, 0x18, 0, 0), 2, ids), EFI_SUCCESS);
  EXPECT_EQ(ids[0], 0x14601022U);
  EXPECT_EQ(ids[1], 0x00100007U);  // Status and command.
  EXPECT_EQ(root->Pci.Read(root, EfiPciWidthUint8, EFI_PCI_ADDRESS(0, 1, 3, 0), 1, nullptr), EFI_INVALID_PARAMETER);

  std::vector<EFI_HANDLE> functions = HandlesWith(gEfiPciIoProtocolGuid);
  EXPECT_EQ(functions.size(), 29u);
  EFI_HANDLE sata = host::am4::PciHandle(3, 0, 1);
  auto *io = On<EFI_PCI_IO_PROTOCOL>(sata, gEfiPciIoProtocolGuid);
  ASSERT_NE(io, nullptr);
  UINTN segment, bus, device, function;
  ASSERT_EQ(io->GetLocation(io, &segment, &bus, &device, &function), EFI_SUCCESS);
  EXPECT_EQ(bus, 3u);
  EXPECT_EQ(device, 0u);
  EXPECT_EQ(function, 1u);
  UINT32 id = 0;
  ASSERT_EQ(io->Pci.Read(io, EfiPciIoWidthUint32, 0, 1, &id), EFI_SUCCESS);
  EXPECT_EQ(id, 0x43C81022U);
  UINT32 past = 0;
  EXPECT_EQ(io->Pci.Read(io, EfiPciIoWidthUint32, 4094, 1, &past), EFI_INVALID_PARAMETER);
  // The device path of the controller leads to it from the drives' paths.
  EFI_DEVICE_PATH_PROTOCOL *path = On<EFI_DEVICE_PATH_PROTOCOL>(host::am4::Drive(0).handle, gEfiDevicePathProtocolGuid);
  ASSERT_NE(path, nullptr);
  EFI_HANDLE found = nullptr;
  ASSERT_EQ(gBS->LocateDevicePath(&gEfiPciIoProtocolGuid, &path, &found), EFI_SUCCESS);
  EXPECT_EQ(found, sata);
}

TEST(Am4Ports, TraceShowsCmosReadModifyWrite) {
  Install();
  EXPECT_EQ(host::am4::CmosByte(1, 0x84), 0x02);
  host::am4::ClearHardwareTrace();
  // Clear bit 1 of extended CMOS byte 0x84.
  IoWrite8(0x72, 0x84);
  UINT8 value = IoRead8(0x73);
  IoWrite8(0x73, value & 0xFD);
  const std::vector<std::string> expected = {"out 0x72 b 0x84", "in 0x73 b 0x2", "out 0x73 b 0x0"};
  EXPECT_EQ(host::am4::PortTraceText(), expected);
  EXPECT_EQ(host::am4::CmosByte(1, 0x84), 0x00);
  // The standard bank: bit 7 of the index masks NMI and is not part of the index.
  IoWrite8(0x70, 0x80 | 0x0D);
  EXPECT_EQ(IoRead8(0x71), 0x80);
}

TEST(Am4Ports, KeyboardStatusPostCodeAndResetControl) {
  Am4Description board = DefaultAm4Board();
  board.keyboardStatus = 0x1D;  // A key waits.
  Install(board);
  host::am4::ClearHardwareTrace();
  IoWrite8(0x80, IoRead8(0x64));
  EXPECT_EQ(host::am4::PostCode(), 0x1D);
  EXPECT_EQ(host::am4::PortTraceText(), (std::vector<std::string>{"in 0x64 b 0x1d", "out 0x80 b 0x1d"}));
  EXPECT_EQ(IoRead8(0xCF9) & 0x08, 0);
  IoWrite8(0xEB, 0);  // The delay port takes writes.
  ASSERT_TRUE(host::ResetRecords().empty());
  IoWrite8(0xCF9, 0x0E);  // Full reset.
  ASSERT_EQ(host::ResetRecords().size(), 1u);
  EXPECT_EQ(host::ResetRecords()[0].type, EfiResetCold);
  IoWrite8(0xCF9, 0x06);
  ASSERT_EQ(host::ResetRecords().size(), 2u);
  EXPECT_EQ(host::ResetRecords()[1].type, EfiResetWarm);
  IoWrite8(0xCF9, 0x02);  // No reset bit: nothing happens.
  EXPECT_EQ(host::ResetRecords().size(), 2u);
}

// An SMBus byte read of the modules' SPD (FCH host controller at 0xB00).
int SmbusRead(UINT8 address, UINT8 command) {
  IoWrite8(0xB00, 0xFF);
  IoWrite8(0xB04, static_cast<UINT8>((address << 1) | 1));
  IoWrite8(0xB03, command);
  IoWrite8(0xB02, 0x48);
  if ((IoRead8(0xB00) & 0x02) == 0) {
    return -1;
  }
  return IoRead8(0xB05);
}

void SpdPage(int page) {
  IoWrite8(0xB04, static_cast<UINT8>((page == 0 ? 0x36 : 0x37) << 1));
  IoWrite8(0xB02, 0x48);
}

TEST(Am4Ports, SpdOfTheModulesBehindTheSmbus) {
  Am4Description board = DefaultAm4Board();
  board.dimms[1].present = false;
  Install(board);
  SpdPage(0);
  EXPECT_EQ(SmbusRead(0x50, 2), 0x0C);  // DDR4.
  EXPECT_EQ(SmbusRead(0x50, 13), 0x03);
  // The CRC of bytes 0-125 (CRC-16/XMODEM) is in bytes 126-127.
  std::vector<UINT8> block;
  for (int i = 0; i < 128; i++) {
    block.push_back(static_cast<UINT8>(SmbusRead(0x50, static_cast<UINT8>(i))));
  }
  UINT16 crc = 0;
  for (int i = 0; i < 126; i++) {
    crc ^= static_cast<UINT16>(block[i] << 8);
    for (int b = 0; b < 8; b++) {
      crc = (crc & 0x8000) ? static_cast<UINT16>((crc << 1) ^ 0x1021) : static_cast<UINT16>(crc << 1);
    }
  }
  EXPECT_EQ(crc, block[126] | (block[127] << 8));
  // The part number on the upper page (bytes 329-348).
  SpdPage(1);
  std::string part;
  for (int i = 329 - 256; i < 349 - 256; i++) {
    part.push_back(static_cast<char>(SmbusRead(0x50, static_cast<UINT8>(i))));
  }
  EXPECT_EQ(part, "CMK16GX4M2B3200C16  ");
  EXPECT_EQ(SmbusRead(0x51, 2), -1);  // The empty slot does not answer.
}

TEST(Am4Mmio, BanksRecordWritesAndTheTpmPageAnswers) {
  Install();
  MmioOr32(0xFEC30000, 1U << 3);
  MmioAnd32(0xFEC30008, ~(1U << 3));
  EXPECT_EQ(MmioRead32(0xFEC30000) & 0x08, 0x08U);
  std::vector<host::am4::MmioWrite> writes = host::am4::MmioWrites(0xFEC30000);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, 0xFEC30000u);
  EXPECT_EQ(writes[0].value, 0x08u);
  EXPECT_EQ(writes[1].address, 0xFEC30008u);
  EXPECT_NE(MmioRead8(0xFED40000), 0xFF);

  Am4Description noTpm = DefaultAm4Board();
  noTpm.tpm.present = false;
  Install(noTpm);
  EXPECT_EQ(MmioRead8(0xFED40000), 0xFF);
  MmioWrite8(0xFED40000, 0x02);
  EXPECT_EQ(MmioRead8(0xFED40000), 0xFF);
  EXPECT_EQ(host::am4::MmioWrites(0xFED40000).size(), 1u);
  EXPECT_EQ(MmioRead32(0xFEE00000), 0xFFFFFFFFU);  // Undecoded.
}

std::string Vendor() {
  UINT32 eax, ebx, ecx, edx;
  AsmCpuid(0, &eax, &ebx, &ecx, &edx);
  char text[13] = {};
  std::memcpy(text, &ebx, 4);
  std::memcpy(text + 4, &edx, 4);
  std::memcpy(text + 8, &ecx, 4);
  return text;
}

std::string Brand() {
  char text[49] = {};
  for (UINT32 leaf = 0; leaf < 3; leaf++) {
    UINT32 r[4];
    AsmCpuid(0x80000002 + leaf, &r[0], &r[1], &r[2], &r[3]);
    std::memcpy(text + 16 * leaf, r, 16);
  }
  return text;
}

TEST(Am4Cpu, CpuidOfTheFamily17hPartAndOfVariants) {
  struct Case {
    const char *vendor;
    const char *brand;
    UINT32 signature, package;
    UINT32 maskedSignature, packageBits;
  } cases[] = {
      {"AuthenticAMD", "AMD Ryzen 7 2700X Eight-Core Processor", 0x00800F82, 2, 0x00800F00, 0x20000000},
      {"AuthenticAMD", "AMD Ryzen 5 3600 6-Core Processor", 0x00870F10, 2, 0x00870F00, 0x20000000},
      {"AuthenticAMD", "AMD Ryzen 5 2400G with Radeon Vega Graphics", 0x00810F10, 2, 0x00810F00, 0x20000000},
      {"GenuineIntel", "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", 0x000906EA, 0, 0x00000000, 0x00000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.brand);
    Am4Description board = DefaultAm4Board();
    board.cpu.vendor = c.vendor;
    board.cpu.brand = c.brand;
    board.cpu.signature = c.signature;
    board.cpu.package = c.package;
    Install(board);
    EXPECT_EQ(Vendor(), c.vendor);
    EXPECT_EQ(Brand(), c.brand);
    UINT32 eax, ebx;
    AsmCpuid(1, &eax, nullptr, nullptr, nullptr);
    EXPECT_EQ(eax, c.signature);
    AsmCpuid(0x80000001, &eax, &ebx, nullptr, nullptr);
    EXPECT_EQ(eax & 0x0FFF0F00, c.maskedSignature);
    EXPECT_EQ(ebx & 0xF0000000, c.packageBits);
  }
}

TEST(Am4Cpu, FixedMtrrDramBitsNeedSyscfgModEnable) {
  Install();
  constexpr UINT32 kSyscfg = 0xC0010010;
  const UINT64 syscfg = AsmReadMsr64(kSyscfg);
  EXPECT_EQ(syscfg, 0x740000u);
  // Without MtrrFixDramModEn the RdDram/WrDram bits stay as they were.
  AsmWriteMsr64(0x26E, 0x1818181818181818ULL);
  EXPECT_EQ(AsmReadMsr64(0x26E), 0x0000000000000000ULL);
  // The legacy region opened for writes: SYSCFG bits 18 and 19, the four MTRRs, and back.
  AsmWriteMsr64(kSyscfg, syscfg | (1ULL << 18) | (1ULL << 19));
  UINT64 saved[4];
  const UINT32 mtrrs[4] = {0x26E, 0x26F, 0x26C, 0x26D};
  for (int i = 0; i < 4; i++) {
    saved[i] = AsmReadMsr64(mtrrs[i]);
    AsmWriteMsr64(mtrrs[i], 0x1818181818181818ULL);
  }
  EXPECT_EQ(AsmReadMsr64(0x26C), 0x1818181818181818ULL);
  EXPECT_EQ(saved[0], 0u);  // The memory type bits went with the first write, as on the processor.
  EXPECT_EQ(saved[2], 0x0505050505050505ULL);
  for (int i = 0; i < 4; i++) {
    AsmWriteMsr64(mtrrs[i], saved[i]);
  }
  AsmWriteMsr64(kSyscfg, syscfg);
  EXPECT_EQ(AsmReadMsr64(0x26C), 0x0505050505050505ULL);
  EXPECT_EQ(AsmReadMsr64(0xC001001D), 0x400000000ULL);  // TOP_MEM2.
  EXPECT_EQ(AsmReadMsr64(0xC0011234), 0u);            // Any other MSR reads 0.
  // Every access is in the trace.
  size_t msrWrites = 0;
  for (const auto &access : host::am4::HardwareTrace()) {
    msrWrites += access.kind == host::am4::AccessKind::MsrWrite ? 1 : 0;
  }
  EXPECT_EQ(msrWrites, 11u);
}

TEST(Am4Board, AbsentBoardAnswersAllOnes) {
  Am4Description board = DefaultAm4Board();
  board.install = false;
  Install(board);
  EXPECT_FALSE(host::am4::Am4BoardInstalled());
  EXPECT_EQ(IoRead8(0x64), 0xFF);
  EXPECT_EQ(MmioRead32(0xF8000000), 0xFFFFFFFFU);
  EXPECT_EQ(AsmReadMsr64(0xC0010010), 0u);
}

}  // namespace
