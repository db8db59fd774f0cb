// EFI_USB_IO_PROTOCOL: one USB device's interface; the boot manager reads its device descriptor
// and string descriptors to find the drive a USB class or WWID boot option names.
#pragma once

#include <cstddef>

#include "platform/Uefi/UefiBaseType.h"

#define EFI_USB_IO_PROTOCOL_GUID \
  {0x2B2F68D6, 0x0CD2, 0x44CF, {0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75}}

struct EFI_USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
} __attribute__((packed));
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18);
static_assert(offsetof(EFI_USB_DEVICE_DESCRIPTOR, IdVendor) == 8);
static_assert(offsetof(EFI_USB_DEVICE_DESCRIPTOR, StrSerialNumber) == 16);

struct EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_USB_IO_TRANSFER)(VOID);  // Transfers: not called by this driver.
/** The device descriptor. @retval EFI_SUCCESS  *Descriptor holds it. **/
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                            EFI_USB_DEVICE_DESCRIPTOR *Descriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_OTHER_DESCRIPTOR)(VOID);
/**
  A string descriptor in a language, as a new terminated string the caller frees with FreePool.

  @retval EFI_SUCCESS    *String is set.
  @retval EFI_NOT_FOUND  The device has no such string.
**/
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_STRING_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This, UINT16 LangId,
                                                            UINT8 StringId, CHAR16 **String);
/** The language ids the device supports; TableSize in bytes. The table belongs to the device. **/
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_SUPPORTED_LANGUAGES)(EFI_USB_IO_PROTOCOL *This, UINT16 **LangIdTable,
                                                              UINT16 *TableSize);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_PORT_RESET)(EFI_USB_IO_PROTOCOL *This);

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_TRANSFER UsbControlTransfer;
  EFI_USB_IO_TRANSFER UsbBulkTransfer;
  EFI_USB_IO_TRANSFER UsbAsyncInterruptTransfer;
  EFI_USB_IO_TRANSFER UsbSyncInterruptTransfer;
  EFI_USB_IO_TRANSFER UsbIsochronousTransfer;
  EFI_USB_IO_TRANSFER UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_GET_OTHER_DESCRIPTOR UsbGetConfigDescriptor;
  EFI_USB_IO_GET_OTHER_DESCRIPTOR UsbGetInterfaceDescriptor;
  EFI_USB_IO_GET_OTHER_DESCRIPTOR UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_GET_SUPPORTED_LANGUAGES UsbGetSupportedLanguages;
  EFI_USB_IO_PORT_RESET UsbPortReset;
};
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetDeviceDescriptor) == 48);
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetStringDescriptor) == 80);

inline EFI_GUID gEfiUsbIoProtocolGuid = EFI_USB_IO_PROTOCOL_GUID;
