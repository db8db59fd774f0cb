// ATA security of one drive (one instance per drive), with the data fields that the hard-disk
// password front end reads and fills.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define IDE_SECURITY_PROTOCOL_GUID \
  {0xF4F63529, 0x281E, 0x4040, {0xA3, 0x13, 0xC1, 0xD6, 0x76, 0x63, 0x84, 0xBE}}
// Installed with a null interface on a drive handle once its security instance is up: the
// front end's trigger.
#define IDE_SECURITY_READY_GUID \
  {0xAD77AE29, 0x4C20, 0x4FDD, {0x85, 0x04, 0x81, 0x76, 0x61, 0x9B, 0x67, 0x6A}}

// ReturnSecurityStatus bits (the drive's IDENTIFY word 128).
#define IDE_SECURITY_SUPPORTED 0x0001
#define IDE_SECURITY_ENABLED 0x0002
#define IDE_SECURITY_LOCKED 0x0004
#define IDE_SECURITY_FROZEN 0x0008
#define IDE_SECURITY_COUNT_EXPIRED 0x0010
#define IDE_SECURITY_ENHANCED_ERASE 0x0020
#define IDE_SECURITY_LEVEL_MAXIMUM 0x0100
// ReturnPasswordFlags bits.
#define IDE_SECURITY_MASTER_PASSWORD_SET 0x00010000U
#define IDE_SECURITY_USER_PASSWORD_SET 0x00020000U
// Control word of the password operations: bit 0 master (1) or user (0) password; for
// SetPassword of the user password bit 8 chooses the maximum security level (else high).
#define IDE_SECURITY_CONTROL_MASTER 0x0001
#define IDE_SECURITY_CONTROL_MAXIMUM 0x0100
// Passwords are 32 bytes, NUL padded (a 33rd byte, when given, is ignored).
#define IDE_SECURITY_PASSWORD_LENGTH 32

// Bus kinds (the BusKind field).
#define IDE_SECURITY_BUS_IDE 0
#define IDE_SECURITY_BUS_AHCI 1  // The handle also carries EFI_DISK_INFO, whose WhichIde gives the port.
#define IDE_SECURITY_BUS_RAID 2

// The platform's device record behind Device: the drive's model as IDENTIFY words 27-46 give it,
// in UTF-16, space padded, and where the drive sits.
struct IDE_SECURITY_DEVICE {
  CHAR16 ModelName[41];  // 40 characters and a terminator.
  UINT16 Reserved;
  UINT32 Channel;
  UINT32 Device;
};

struct IDE_SECURITY_PROTOCOL;

/**
  @retval EFI_SUCCESS       *Status holds the IDE_SECURITY_ bits.
  @retval EFI_DEVICE_ERROR  The drive did not answer.
**/
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_RETURN_STATUS)(IDE_SECURITY_PROTOCOL *This, UINT16 *Status);
/**
  SECURITY SET PASSWORD. A master password is stored with RevisionCode (0 keeps the drive's code).

  @retval EFI_SUCCESS       Set.
  @retval EFI_DEVICE_ERROR  The drive aborted the command (locked or frozen).
**/
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_SET_PASSWORD)(IDE_SECURITY_PROTOCOL *This, UINT16 Control,
                                                      UINT8 *Password, UINT16 RevisionCode);
// SECURITY UNLOCK; EFI_DEVICE_ERROR when the drive refused the password.
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_UNLOCK_PASSWORD)(IDE_SECURITY_PROTOCOL *This, UINT16 Control,
                                                         UINT8 *Password);
// SECURITY DISABLE PASSWORD; EFI_DEVICE_ERROR when the drive refused.
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_DISABLE_PASSWORD)(IDE_SECURITY_PROTOCOL *This, UINT16 Control,
                                                          UINT8 *Password);
// SECURITY FREEZE LOCK; EFI_DEVICE_ERROR when the drive refused (a locked drive does).
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_FREEZE_LOCK)(IDE_SECURITY_PROTOCOL *This);
// SECURITY ERASE PREPARE and ERASE UNIT with a password; EFI_DEVICE_ERROR when refused.
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_ERASE_UNIT)(IDE_SECURITY_PROTOCOL *This, UINT16 Control, UINT8 *Password);
// @retval EFI_SUCCESS  *Flags holds IDE_SECURITY_MASTER_PASSWORD_SET and _USER_PASSWORD_SET.
typedef EFI_STATUS(EFIAPI *IDE_SECURITY_RETURN_PASSWORD_FLAGS)(IDE_SECURITY_PROTOCOL *This, UINT32 *Flags);

struct IDE_SECURITY_PROTOCOL {
  IDE_SECURITY_RETURN_STATUS ReturnSecurityStatus;
  IDE_SECURITY_SET_PASSWORD SetPassword;
  IDE_SECURITY_UNLOCK_PASSWORD UnlockPassword;
  IDE_SECURITY_DISABLE_PASSWORD DisablePassword;
  IDE_SECURITY_FREEZE_LOCK FreezeLock;
  IDE_SECURITY_ERASE_UNIT EraseUnit;
  IDE_SECURITY_RETURN_PASSWORD_FLAGS ReturnPasswordFlags;
  IDE_SECURITY_DEVICE *Device;
  UINT32 BusKind;
  UINT32 Reserved;
  VOID *DriveCount;  // Written by the front end: the address of its drive count.
  VOID *Drives;      // Written by the front end: the address of its drive table.
};
static_assert(offsetof(IDE_SECURITY_PROTOCOL, ReturnPasswordFlags) == 48);
static_assert(offsetof(IDE_SECURITY_PROTOCOL, Device) == 56);
static_assert(offsetof(IDE_SECURITY_PROTOCOL, BusKind) == 64);
static_assert(offsetof(IDE_SECURITY_PROTOCOL, DriveCount) == 72);
static_assert(offsetof(IDE_SECURITY_PROTOCOL, Drives) == 80);

inline EFI_GUID gIdeSecurityProtocolGuid = IDE_SECURITY_PROTOCOL_GUID;
inline EFI_GUID gIdeSecurityReadyGuid = IDE_SECURITY_READY_GUID;
