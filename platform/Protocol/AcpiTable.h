// EFI_ACPI_TABLE_PROTOCOL: installs and removes ACPI tables; the firmware links them into the
// system description tables and fixes their checksums.
#pragma once

#include "platform/Uefi/UefiBaseType.h"

#define EFI_ACPI_TABLE_PROTOCOL_GUID \
  {0xFFE06BDD, 0x6107, 0x46A6, {0x7B, 0xB2, 0x5A, 0x9C, 0x7E, 0xC5, 0x27, 0x5C}}

struct EFI_ACPI_TABLE_PROTOCOL;

/**
  Installs a copy of a table (its checksum is recomputed).

  @retval EFI_SUCCESS            Installed; *TableKey names it.
  @retval EFI_INVALID_PARAMETER  A pointer is null or the size differs from the table's length.
  @retval EFI_OUT_OF_RESOURCES   No room.
**/
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_INSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This, VOID *AcpiTableBuffer,
                                                              UINTN AcpiTableBufferSize, UINTN *TableKey);
/**
  @retval EFI_SUCCESS    Removed.
  @retval EFI_NOT_FOUND  No table has the key.
**/
typedef EFI_STATUS(EFIAPI *EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE)(EFI_ACPI_TABLE_PROTOCOL *This, UINTN TableKey);

struct EFI_ACPI_TABLE_PROTOCOL {
  EFI_ACPI_TABLE_INSTALL_ACPI_TABLE InstallAcpiTable;
  EFI_ACPI_TABLE_UNINSTALL_ACPI_TABLE UninstallAcpiTable;
};

inline EFI_GUID gEfiAcpiTableProtocolGuid = EFI_ACPI_TABLE_PROTOCOL_GUID;
