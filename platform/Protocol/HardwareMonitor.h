// The board's hardware monitor: the sensor and fan-control chip's byte registers, numbered
// bank x 256 + index (register 0x83B0 is index 0xB0 of bank 0x83).
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define HARDWARE_MONITOR_PROTOCOL_GUID \
  {0x9851740C, 0x22E0, 0x440D, {0x90, 0x90, 0xEF, 0x2D, 0x71, 0xC2, 0x51, 0xC9}}

// Registers that the setup screens read.
#define HWM_REGISTER_TEMPERATURE_OFFSET 0x8290  // CPU temperature offset in degrees.
#define HWM_REGISTER_PLATFORM_TYPE 0x83B0       // Bits 0-3 memory-controller type, bit 7 a board flag.

struct HARDWARE_MONITOR_PROTOCOL;

// Monitor state reported by GetStatus.
struct HARDWARE_MONITOR_STATUS {
  UINT32 Ready;          // 1 once the chip answers.
  UINT32 SensorCount;    // Temperature and voltage inputs.
  UINT32 FanCount;       // Fan headers.
  UINT32 ChipId;         // The chip's id register.
};

/**
  Writes a register.

  @retval EFI_SUCCESS            Written.
  @retval EFI_DEVICE_ERROR       The chip does not answer.
**/
typedef EFI_STATUS(EFIAPI *HARDWARE_MONITOR_WRITE_REGISTER)(HARDWARE_MONITOR_PROTOCOL *This, UINT16 Register,
                                                            UINT8 Value);
/**
  Reads a register.

  @retval EFI_SUCCESS            *Value holds it.
  @retval EFI_INVALID_PARAMETER  Value is null.
  @retval EFI_DEVICE_ERROR       The chip does not answer.
**/
typedef EFI_STATUS(EFIAPI *HARDWARE_MONITOR_READ_REGISTER)(HARDWARE_MONITOR_PROTOCOL *This, UINT16 Register,
                                                           UINT8 *Value);
/**
  The temperature of a sensor in degrees Celsius (0 CPU, 1 system board).

  @retval EFI_SUCCESS            *Celsius holds it.
  @retval EFI_INVALID_PARAMETER  No such sensor, or Celsius is null.
**/
typedef EFI_STATUS(EFIAPI *HARDWARE_MONITOR_READ_TEMPERATURE)(HARDWARE_MONITOR_PROTOCOL *This, UINT32 Sensor,
                                                              INT32 *Celsius);
/**
  The speed of a fan header in revolutions per minute (0 stopped or absent).

  @retval EFI_SUCCESS            *Rpm holds it.
  @retval EFI_INVALID_PARAMETER  No such header, or Rpm is null.
**/
typedef EFI_STATUS(EFIAPI *HARDWARE_MONITOR_READ_FAN_SPEED)(HARDWARE_MONITOR_PROTOCOL *This, UINT32 Fan,
                                                            UINT32 *Rpm);
/**
  The monitor's state.

  @retval EFI_SUCCESS            *Status was filled.
  @retval EFI_INVALID_PARAMETER  Status is null.
  @retval EFI_NOT_READY          The chip does not answer.
**/
typedef EFI_STATUS(EFIAPI *HARDWARE_MONITOR_GET_STATUS)(HARDWARE_MONITOR_PROTOCOL *This,
                                                        HARDWARE_MONITOR_STATUS *Status);

struct HARDWARE_MONITOR_PROTOCOL {
  HARDWARE_MONITOR_WRITE_REGISTER WriteRegister;
  HARDWARE_MONITOR_READ_REGISTER ReadRegister;       // Second operation.
  HARDWARE_MONITOR_READ_TEMPERATURE ReadTemperature;
  HARDWARE_MONITOR_READ_FAN_SPEED ReadFanSpeed;
  HARDWARE_MONITOR_GET_STATUS GetStatus;             // Fifth operation.
};

inline EFI_GUID gHardwareMonitorProtocolGuid = HARDWARE_MONITOR_PROTOCOL_GUID;
