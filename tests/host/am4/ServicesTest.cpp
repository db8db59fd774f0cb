// The board's platform services: the hardware monitor and fan registers (through the chip's
// ports), the system-information services, memory profiles, TPM state, SHA-256, the reset
// request, the platform records, the boot mode of the hand-off blocks, and the secure-boot
// verdict of LoadImage; and the whole board booted the usual way.
#include <cstring>

#include "host/board/Board.h"
#include "host/core/HostCore.h"
#include "platform/Library/IoLib.h"
#include "platform/Pi/PiHob.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/FanRegister.h"
#include "platform/Protocol/HardwareMonitor.h"
#include "platform/Protocol/LegacyBios.h"
#include "platform/Protocol/MemoryProfile.h"
#include "platform/Protocol/PlatformHash.h"
#include "platform/Protocol/PlatformInfo.h"
#include "platform/Protocol/PlatformTpm.h"
#include "platform/Protocol/ResetRequest.h"
#include "platform/Protocol/SystemInfoServices.h"
#include "tests/host/am4/Am4TestSupport.h"

namespace {

using namespace am4_test;
using host::am4::Am4Description;
using host::am4::DefaultAm4Board;

TEST(Am4Monitor, RegistersThroughTheProtocolAndThePorts) {
  Am4Description board = DefaultAm4Board();
  board.monitor.platformType = 0x82;
  board.monitor.temperatureOffset = 3;
  Install(board);
  auto *monitor = Locate<HARDWARE_MONITOR_PROTOCOL>(gHardwareMonitorProtocolGuid);
  ASSERT_NE(monitor, nullptr);
  // Drops whatever earlier port accesses were recorded, because the trace comparison below is
  // exact and expects just the four accesses of one register read.
  host::am4::ClearHardwareTrace();
  UINT8 value = 0;
  // The index goes out on port 0x295 and the data moves through 0x296, so order matters: the bank
  // has to be chosen before register index 0xB0 is written, or the data port would answer for
  // another bank.
  ASSERT_EQ(monitor->ReadRegister(monitor, HWM_REGISTER_PLATFORM_TYPE, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0x82);
  // Bank select (0x4E) through the index/data pair, then the register.
  EXPECT_EQ(host::am4::PortTraceText(), (std::vector<std::string>{"out 0x295 b 0x4e", "out 0x296 b 0x83",
                                                                   "out 0x295 b 0xb0", "in 0x296 b 0x82"}));
  ASSERT_EQ(monitor->ReadRegister(monitor, HWM_REGISTER_TEMPERATURE_OFFSET, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 3);
  HARDWARE_MONITOR_STATUS status{};
  EXPECT_EQ(monitor->GetStatus(monitor, &status), EFI_SUCCESS);
  EXPECT_EQ(status.FanCount, 2u);
  UINT32 rpm = 0;
  EXPECT_EQ(monitor->ReadFanSpeed(monitor, 0, &rpm), EFI_SUCCESS);
  EXPECT_EQ(rpm, 1208u);
  INT32 celsius = 0;
  EXPECT_EQ(monitor->ReadTemperature(monitor, 0, &celsius), EFI_SUCCESS);
  EXPECT_EQ(celsius, 45);
  EXPECT_EQ(monitor->ReadRegister(monitor, 0, nullptr), EFI_INVALID_PARAMETER);

  // Fan registers by bank: a write shows in the chip and in its write log.
  auto *fans = Locate<FAN_REGISTER_PROTOCOL>(gFanRegisterProtocolGuid);
  ASSERT_NE(fans, nullptr);
  // The bank becomes the high byte of the chip's register address: bank 2, register 0x11 is 0x0211
  // in the chip and in the write log.
  ASSERT_EQ(fans->WriteRegister(2, 0x11, 0x95), EFI_SUCCESS);
  // A read-modify-write that sets bit 7 and keeps the other bits. The logged value 0x80 therefore
  // also shows that the other seven bits read as zero.
  ASSERT_EQ(fans->ReadRegister(0, 0x0A, &value), EFI_SUCCESS);
  ASSERT_EQ(fans->WriteRegister(0, 0x0A, value | 0x80), EFI_SUCCESS);
  EXPECT_EQ(host::am4::MonitorRegister(0x0211), 0x95);
  const auto &writes = host::am4::MonitorWrites();
  // Exactly two entries: the bank selects that go with register accesses do not count as writes
  // here. The assertion also guards the indexing below.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].reg, 0x0211);
  EXPECT_EQ(writes[1].reg, 0x000A);
  EXPECT_EQ(writes[1].value, 0x80);
  // A reserved slot holds a callable function that answers EFI_UNSUPPORTED, so calling it does not
  // jump through a null pointer.
  EXPECT_EQ(fans->Reserved[0](), EFI_UNSUPPORTED);

  // A second Install within the same test replaces the first board. The monitor and fan pointers
  // located above belong to the old one and are not used again.
  Am4Description absent = DefaultAm4Board();
  absent.monitor.present = false;
  Install(absent);
  EXPECT_EQ(Locate<HARDWARE_MONITOR_PROTOCOL>(gHardwareMonitorProtocolGuid), nullptr);
  // With no chip behind the port, a read gives all ones instead of failing.
  EXPECT_EQ(IoRead8(0x296), 0xFF);
}

TEST(Am4Services, SystemInformation) {
  Install();
  auto *summary = Locate<PROCESSOR_MEMORY_SUMMARY>(gProcessorMemorySummaryGuid);
  ASSERT_NE(summary, nullptr);
  // The three clock fields must agree across their units: 1000 x 100 kHz is a 100 MHz base clock,
  // 37000 thousandths is a ratio of 37, and 37 x 100 MHz gives 3700 MHz.
  EXPECT_EQ(summary->ProcessorClockMhz, 3700u);
  EXPECT_EQ(summary->BaseClock100Khz, 1000u);
  EXPECT_EQ(summary->CoreRatioThousandths, 37000u);
  EXPECT_EQ(summary->MemoryClockMhz, 3200u);
  EXPECT_EQ(summary->MemorySizeMb, 16384u);
  auto *sensors = Locate<SENSOR_READINGS_PROTOCOL>(gSensorReadingsGuid);
  ASSERT_NE(sensors, nullptr);
  // Sensor temperatures carry one more digit than the hardware monitor's: 452 here is 45.2
  // degrees, where ReadTemperature gives 45.
  EXPECT_EQ(sensors->ReadSensor(SENSOR_CPU_TEMPERATURE), 452u);
  EXPECT_EQ(sensors->ReadSensor(SENSOR_CHASSIS_FAN), 874u);
  // ReadSensor returns the reading itself and has no status, so id 0 shows up as a plain 0.
  EXPECT_EQ(sensors->ReadSensor(0), 0u);
  EXPECT_EQ(sensors->ReadVoltage(SENSOR_12V), 12168u);
  auto *dram = Locate<VOLTAGE_SERVICE_PROTOCOL>(gDramVoltageReadingGuid);
  ASSERT_NE(dram, nullptr);
  UINT64 mv = 0;
  // The voltage comes back twice, as the return value and through the pointer. The pointer is
  // optional, as the null call further down shows.
  EXPECT_EQ(dram->ReadMillivolts(&mv), 1356u);
  EXPECT_EQ(mv, 1356u);
  EFI_GUID soc = {0x6AFC9097, 0x9A43, 0x4BDC, {0x80, 0xBF, 0x48, 0x71, 0x67, 0x96, 0x7D, 0xB8}};
  // Same protocol structure as for the memory voltage, published under another GUID: the GUID
  // selects which voltage is read, not the type.
  auto *voltage = Locate<VOLTAGE_SERVICE_PROTOCOL>(soc);
  ASSERT_NE(voltage, nullptr);
  EXPECT_EQ(voltage->ReadMillivolts(nullptr), 1050u);
  auto *modules = Locate<MEMORY_MODULES_PROTOCOL>(gMemoryModulesGuid);
  ASSERT_NE(modules, nullptr);
  MEMORY_MODULE_RECORD record{};
  // Module indexes start at 0, so 1 is the second module and 2 is past the end. Two modules of
  // 8192 MB match the 16384 MB in the summary above.
  ASSERT_EQ(modules->GetModule(1, &record), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(record.Name), u"CMK16GX4M2B3200C16");
  EXPECT_EQ(record.SizeMb, 8192u);
  EXPECT_EQ(record.SpeedMhz, 3200u);
  EXPECT_EQ(modules->GetModule(2, &record), EFI_NOT_FOUND);
  auto *name = Locate<PROCESSOR_NAME_PROTOCOL>(gProcessorNameGuid);
  ASSERT_NE(name, nullptr);
  PROCESSOR_NAME_RECORD *processor = nullptr;
  ASSERT_EQ(name->GetRecord(name, 0, &processor), EFI_SUCCESS);
  // Pins the record's layout as well as its text: the third 8-byte word, at offset 16, must hold
  // the address of Name. If it does not, the empty string is compared and the test fails.
  EXPECT_STREQ(reinterpret_cast<const UINT64 *>(processor)[2] == reinterpret_cast<UINT64>(processor->Name)
                   ? processor->Name
                   : "",
               "AMD Ryzen 7 2700X Eight-Core Processor");
  auto *link = Locate<CHIPSET_LINK_PROTOCOL>(gChipsetLinkGuid);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(link->Link)[29], 7);  // 0:1.3.
  auto *info = Locate<PLATFORM_INFO_PROTOCOL>(gPlatformInfoProtocolGuid);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->GetRecordText(PLATFORM_INFO_VERSION_RECORD), "2.20.0601.2018");
  // A record number without text gives a null pointer, not an empty string, so callers must test
  // before reading.
  EXPECT_EQ(info->GetRecordText(3), nullptr);
  auto *record0302 = Locate<PLATFORM_RECORD>(gPlatformRecordGuid);
  ASSERT_NE(record0302, nullptr);
  EXPECT_EQ(record0302->Bytes[0], 1);
}

TEST(Am4Services, MemoryProfiles) {
  // Select takes a position among the offered choices, and the last one means disabled. With both
  // profiles there are 3 choices: 0 and 1 pick a profile, 2 disables, 3 is rejected. With only the
  // second profile, position 0 picks that one. With none, position 0 is already "disabled", hence
  // the empty name.
  struct Case {
    UINT8 availability;
    UINT8 choices;  // Profiles offered plus "disabled".
    const char16_t *firstName;
  } cases[] = {
      {MEMORY_PROFILE_NONE, 1, u""},
      {MEMORY_PROFILE_FIRST_ONLY, 2, u"DDR4-3200 16-18-18-36 1.35V"},
      {MEMORY_PROFILE_SECOND_ONLY, 2, u"DDR4-2933"},
      {MEMORY_PROFILE_BOTH, 3, u"DDR4-3200 16-18-18-36 1.35V"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.availability);
    Am4Description board = DefaultAm4Board();
    board.memoryProfile.availability = c.availability;
    board.memoryProfile.names[1] = "DDR4-2933";
    // Installing afresh for each case resets the selection, which the check for
    // MEMORY_PROFILE_SELECTION_NONE below relies on.
    Install(board);
    auto *profile = Locate<MEMORY_PROFILE_PROTOCOL>(gMemoryProfileProtocolGuid);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->Availability(), c.availability);
    UINT8 current = 0;
    ASSERT_EQ(profile->CurrentSelection(&current), EFI_SUCCESS);
    // Nothing chosen yet is a state of its own. Once "disabled" has been picked, CurrentSelection
    // reports its position, choices - 1, instead.
    EXPECT_EQ(current, MEMORY_PROFILE_SELECTION_NONE);
    ASSERT_EQ(profile->Select(0), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(profile->ActiveName), c.firstName);
    ASSERT_EQ(profile->Select(static_cast<UINT8>(c.choices - 1)), EFI_SUCCESS);  // Disabled.
    EXPECT_EQ(profile->ActiveName[0], 0);
    ASSERT_EQ(profile->CurrentSelection(&current), EFI_SUCCESS);
    EXPECT_EQ(current, c.choices - 1);
    EXPECT_EQ(profile->Select(c.choices), EFI_INVALID_PARAMETER);
  }
}

TEST(Am4Services, HashTpmAndResetRequest) {
  Am4Description board = DefaultAm4Board();
  board.resetRequest = {1, EfiResetWarm};
  Install(board);
  auto *hash = Locate<PLATFORM_HASH_PROTOCOL>(gPlatformHashProtocolGuid);
  ASSERT_NE(hash, nullptr);
  // SHA-256 of "abc" in two blocks.
  const UINT8 a[] = {'a'};
  const UINT8 bc[] = {'b', 'c'};
  // Two parallel arrays, one entry per block. The blocks are hashed as one continuous message, so
  // "a" followed by "bc" must give the digest of "abc".
  const UINT8 *data[] = {a, bc};
  const UINTN lengths[] = {1, 2};
  UINT8 digest[32];
  ASSERT_EQ(hash->HashData(&gEfiHashAlgorithmSha256Guid, 2, data, lengths, digest), EFI_SUCCESS);
  const UINT8 expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                              0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                              0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  EXPECT_EQ(std::memcmp(digest, expected, 32), 0);
  EFI_GUID sha1 = {0x2AE9D80F, 0x3FB2, 0x4095, {0xB7, 0xB1, 0xE9, 0x31, 0x57, 0xB9, 0x46, 0xB6}};
  EXPECT_EQ(hash->HashData(&sha1, 2, data, lengths, digest), EFI_UNSUPPORTED);
  // The algorithm is a supported one here, so the refusal comes from the null digest pointer.
  EXPECT_EQ(hash->HashData(&gEfiHashAlgorithmSha256Guid, 1, data, lengths, nullptr), EFI_INVALID_PARAMETER);

  auto *tpm = Locate<PLATFORM_TPM_INFO>(gPlatformTpmProtocolGuid);
  ASSERT_NE(tpm, nullptr);
  EXPECT_EQ(tpm->DevicePresent, 1);
  EXPECT_EQ(tpm->Tpm20, 1);
  // Masked, so that other bits in Flags do not affect the check.
  EXPECT_EQ(tpm->Flags & PLATFORM_TPM_FLAG_SHA256, PLATFORM_TPM_FLAG_SHA256);
  auto *reset = Locate<RESET_REQUEST_RECORD>(gResetRequestProtocolGuid);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->Pending, 1);
  EXPECT_EQ(reset->ResetType, EfiResetWarm);

  Am4Description noTpm = DefaultAm4Board();
  noTpm.tpm.present = false;
  Install(noTpm);
  // An absent TPM means that the protocol is not published at all, not a record with DevicePresent
  // cleared. Consumers must handle a failed lookup.
  EXPECT_EQ(Locate<PLATFORM_TPM_INFO>(gPlatformTpmProtocolGuid), nullptr);
}

TEST(Am4Services, HobListCarriesTheBootMode) {
  for (EFI_BOOT_MODE mode : {BOOT_WITH_FULL_CONFIGURATION, BOOT_ON_FLASH_UPDATE, BOOT_IN_RECOVERY_MODE}) {
    Am4Description board = DefaultAm4Board();
    board.bootMode = mode;
    Install(board);
    // Reset to null for every mode, so a missing table entry fails the assertion instead of
    // reusing the pointer from the previous pass.
    const EFI_HOB_HANDOFF_INFO_TABLE *phit = nullptr;
    for (UINTN i = 0; i < gST->NumberOfTableEntries; i++) {
      if (std::memcmp(&gST->ConfigurationTable[i].VendorGuid, &gEfiHobListGuid, sizeof(EFI_GUID)) == 0) {
        phit = static_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(gST->ConfigurationTable[i].VendorTable);
      }
    }
    ASSERT_NE(phit, nullptr);
    EXPECT_EQ(phit->Header.HobType, EFI_HOB_TYPE_HANDOFF);
    EXPECT_EQ(phit->BootMode, mode);
    // A block's successor starts HobLength bytes after its own start. The end marker is expected
    // right there, so the list holds the hand-off block and nothing else.
    const auto *next = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(
        reinterpret_cast<const UINT8 *>(phit) + phit->Header.HobLength);
    EXPECT_EQ(next->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  }
}

// Returns success without side effects, so a failing StartImage below can only come from the
// secure-boot verdict.
EFI_STATUS EFIAPI TrivialEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }

TEST(Am4Services, SecureBootVerdictOfLoadImage) {
  // The status configured as refusal decides what a refused load leaves behind. EFI_ACCESS_DENIED
  // gives no handle, while EFI_SECURITY_VIOLATION gives a handle that exists but cannot be
  // started. The first two rows load normally, so their refusal value goes unused, as does start
  // in the rows without a handle.
  struct Case {
    bool secureBoot;
    host::ImageSigning signing;
    EFI_STATUS refusal;
    EFI_STATUS load;
    bool handle;
    EFI_STATUS start;
  } cases[] = {
      {false, host::ImageSigning::Unsigned, EFI_ACCESS_DENIED, EFI_SUCCESS, true, EFI_SUCCESS},
      {true, host::ImageSigning::Trusted, EFI_ACCESS_DENIED, EFI_SUCCESS, true, EFI_SUCCESS},
      {true, host::ImageSigning::Unsigned, EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, false, EFI_SUCCESS},
      {true, host::ImageSigning::Untrusted, EFI_ACCESS_DENIED, EFI_ACCESS_DENIED, false, EFI_SUCCESS},
      {true, host::ImageSigning::Untrusted, EFI_SECURITY_VIOLATION, EFI_SECURITY_VIOLATION, true,
       EFI_SECURITY_VIOLATION},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(n);
    Am4Description board = DefaultAm4Board();
    board.secureBoot.enabled = c.secureBoot;
    board.secureBoot.refusal = c.refusal;
    Install(board);
    host::HostImage image;
    // The increment here also feeds the content below: the first case is "loader0" with last byte
    // 1. Every case thus has its own bytes, which matter because LoadImage gets a buffer and no
    // device path.
    image.name = "loader" + std::to_string(n++);
    image.entry = TrivialEntry;
    image.kind = host::ImageKind::Application;
    image.content = {1, 2, 3, static_cast<uint8_t>(n)};
    image.signing = c.signing;
    ASSERT_EQ(host::RegisterImage(image), EFI_SUCCESS);
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(gBS->LoadImage(TRUE, host::CoreImageHandle(), nullptr, image.content.data(), image.content.size(),
                             &handle),
              c.load);
    EXPECT_EQ(handle != nullptr, c.handle);
    if (handle != nullptr) {
      EXPECT_EQ(gBS->StartImage(handle, nullptr, nullptr), c.start);
      // An application that ran and returned has already been unloaded by the firmware. One that
      // was refused at start is still loaded and has to be released here.
      if (c.start != EFI_SUCCESS) {
        EXPECT_EQ(gBS->UnloadImage(handle), EFI_SUCCESS);
      }
    }
    // Three refusing cases follow one another and each expects 1, so the count must start from
    // zero again with each pass.
    EXPECT_EQ(host::am4::RefusedImages(), c.load == EFI_SUCCESS ? 0u : 1u);
  }
}

TEST(Am4Board, BootBoardInstallsTheHardwareAndShutdownRemovesIt) {
  host::BoardOptions options;
  options.consoles.graphics = false;
  std::string failure;
  ASSERT_NE(host::BootBoard(options, &failure), nullptr) << failure;
  EXPECT_TRUE(host::am4::Am4BoardInstalled());
  EXPECT_NE(Locate<EFI_LEGACY_BIOS_PROTOCOL>(gEfiLegacyBiosProtocolGuid), nullptr);
  // The first register in the configuration window is that of bus 0, device 0, function 0. Its low
  // half, 0x1022, is the vendor id and its high half, 0x1450, the device id. After shutdown the
  // same read gives all ones.
  EXPECT_EQ(MmioRead32(0xF8000000), 0x14501022U);
  host::ShutdownBoard();
  EXPECT_FALSE(host::am4::Am4BoardInstalled());
  EXPECT_EQ(MmioRead32(0xF8000000), 0xFFFFFFFFU);
  host::BootCore();  // The test main shuts a core down after every test.

  // Without the board's hardware the boot itself must still succeed; only the AM4 part is left
  // out.
  options.am4.install = false;
  ASSERT_NE(host::BootBoard(options, &failure), nullptr) << failure;
  EXPECT_FALSE(host::am4::Am4BoardInstalled());
}

}  // namespace
