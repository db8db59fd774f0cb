// Platform services that the system-information items read, known only by their GUIDs. Their
// operations take no interface argument unless shown.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

// Processor and memory summary: the interface is the record.
#define PROCESSOR_MEMORY_SUMMARY_GUID \
  {0xC95F8BD2, 0x6C07, 0x488D, {0x95, 0xD3, 0x60, 0x35, 0x97, 0xAC, 0xFA, 0xBF}}
struct PROCESSOR_MEMORY_SUMMARY {
  UINT32 ProcessorClockMhz;
  UINT32 BaseClock100Khz;      // Base clock in 0.1 MHz.
  UINT32 CoreRatioThousandths;
  UINT32 MemoryClockMhz;
  UINT32 MemorySizeMb;
};
static_assert(sizeof(PROCESSOR_MEMORY_SUMMARY) == 20);

// Sensor readings by register number: the first operation gives temperatures (tenths of a degree
// for registers 2376 and 2378) and fan speeds (RPM, registers 2380 and 2382); the second gives
// voltages in millivolts (registers 2384 to 2390).
#define SENSOR_READINGS_GUID \
  {0x4F52A445, 0x7682, 0x45AB, {0xCE, 0xB2, 0x15, 0x2E, 0x0C, 0x2D, 0xB4, 0xE6}}
#define SENSOR_CPU_TEMPERATURE 2376
#define SENSOR_SYSTEM_TEMPERATURE 2378
#define SENSOR_CPU_FAN 2380
#define SENSOR_CHASSIS_FAN 2382
#define SENSOR_VCORE 2384
#define SENSOR_3V3 2386
#define SENSOR_5V 2388
#define SENSOR_12V 2390
typedef UINT64(EFIAPI *SENSOR_READ)(UINT32 Register);
struct SENSOR_READINGS_PROTOCOL {
  SENSOR_READ ReadSensor;
  SENSOR_READ ReadVoltage;
};

// A voltage reading (the services of the voltage items, and the DRAM voltage below): the first
// operation returns the millivolts (0 when unknown) and also stores them at Value when Value is
// not null.
typedef UINT64(EFIAPI *VOLTAGE_READ_MILLIVOLTS)(UINT64 *Value);
struct VOLTAGE_SERVICE_PROTOCOL {
  VOLTAGE_READ_MILLIVOLTS ReadMillivolts;
};
// The DRAM voltage.
#define DRAM_VOLTAGE_READING_GUID \
  {0x6895BF48, 0x92A7, 0x4AAE, {0xBD, 0xC8, 0x7E, 0x8B, 0x12, 0x31, 0xC4, 0xFF}}

// Memory modules by slot (0 DIMM_A1, 1 DIMM_B1).
#define MEMORY_MODULES_GUID \
  {0x2B1A35EE, 0xE799, 0x40B4, {0xA7, 0xBB, 0xB3, 0xEA, 0x35, 0x35, 0xD1, 0xC7}}
struct MEMORY_MODULE_RECORD {
  CHAR16 Name[52];    // The module's part number, NUL terminated.
  UINT64 SizeMb;      // Byte 104.
  UINT64 SpeedMhz;    // Byte 112.
};
static_assert(offsetof(MEMORY_MODULE_RECORD, SizeMb) == 104);
static_assert(offsetof(MEMORY_MODULE_RECORD, SpeedMhz) == 112);
/**
  @retval EFI_SUCCESS            *Record describes the module.
  @retval EFI_NOT_FOUND          The slot is empty or does not exist.
  @retval EFI_INVALID_PARAMETER  Record is null.
**/
typedef EFI_STATUS(EFIAPI *MEMORY_MODULE_GET)(UINT32 Slot, MEMORY_MODULE_RECORD *Record);
struct MEMORY_MODULES_PROTOCOL {
  MEMORY_MODULE_GET GetModule;
};

// The processor's name.
#define PROCESSOR_NAME_GUID \
  {0xF109F361, 0x370C, 0x4D9C, {0xB1, 0xAB, 0x7C, 0xA2, 0xD4, 0xC8, 0xB3, 0xFF}}
struct PROCESSOR_NAME_RECORD {
  UINT64 Signature;   // CPUID 1 EAX.
  UINT64 CoreCount;
  const CHAR8 *Name;  // Third field: the ASCII brand string.
};
struct PROCESSOR_NAME_PROTOCOL;
// @retval EFI_SUCCESS  *Record points to the service's record (which stays the service's).
typedef EFI_STATUS(EFIAPI *PROCESSOR_NAME_GET)(PROCESSOR_NAME_PROTOCOL *This, UINTN Processor,
                                               PROCESSOR_NAME_RECORD **Record);
struct PROCESSOR_NAME_PROTOCOL {
  PROCESSOR_NAME_GET GetRecord;
};

// The processor's link to the chipset.
#define CHIPSET_LINK_GUID \
  {0xDB4A79AC, 0x5BBB, 0x4625, {0xA6, 0x9E, 0xFE, 0xBF, 0x9D, 0x6D, 0x95, 0xEB}}
// Index of the root port in the order 0:2.1-2.5, 0:1.1-1.7, 0:3.1-3.4; 0xFF: no chipset.
#define CHIPSET_LINK_NO_PORT 0xFF
struct CHIPSET_LINK_RECORD {
  UINT8 Reserved[29];
  UINT8 RootPortIndex;  // Byte 29.
  UINT8 Reserved2[2];
};
struct CHIPSET_LINK_PROTOCOL {
  UINT64 Revision;
  UINT64 Reserved[2];
  CHIPSET_LINK_RECORD *Link;  // Fourth 64-bit field.
};
static_assert(offsetof(CHIPSET_LINK_RECORD, RootPortIndex) == 29);
static_assert(offsetof(CHIPSET_LINK_PROTOCOL, Link) == 24);

// The board's platform record: byte 0 and byte 69 are switches of the post password check.
#define PLATFORM_RECORD_GUID \
  {0x0302CB4F, 0xAF05, 0x4A16, {0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90}}
struct PLATFORM_RECORD {
  UINT8 Bytes[128];
};

inline EFI_GUID gProcessorMemorySummaryGuid = PROCESSOR_MEMORY_SUMMARY_GUID;
inline EFI_GUID gSensorReadingsGuid = SENSOR_READINGS_GUID;
inline EFI_GUID gDramVoltageReadingGuid = DRAM_VOLTAGE_READING_GUID;
inline EFI_GUID gMemoryModulesGuid = MEMORY_MODULES_GUID;
inline EFI_GUID gProcessorNameGuid = PROCESSOR_NAME_GUID;
inline EFI_GUID gChipsetLinkGuid = CHIPSET_LINK_GUID;
inline EFI_GUID gPlatformRecordGuid = PLATFORM_RECORD_GUID;
