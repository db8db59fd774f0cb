// Device path helpers: node access, bounded validation and size, copies and appends, and the
// file-path node of a file on a device.
//
// A device path that comes from outside (NVRAM, a drive, another driver) is walked only after
// IsDevicePathValid or GetDevicePathSize has accepted it: every node is at least 4 bytes long,
// the nodes stay within the bound, and the path ends with an end-of-entire-path node.
#pragma once

#include "platform/Protocol/DevicePath.h"
#include "platform/Uefi/Uefi.h"

// The bound used when the caller gives none: a Boot#### file-path list has a 16-bit length.
#define DEVICE_PATH_MAX_SIZE 0x10000

inline UINT8 DevicePathType(const VOID *Node) { return static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node)->Type; }

inline UINT8 DevicePathSubType(const VOID *Node) {
  return static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node)->SubType;
}

inline UINTN DevicePathNodeLength(const VOID *Node) {
  const EFI_DEVICE_PATH_PROTOCOL *Header = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Node);
  return static_cast<UINTN>(Header->Length[0]) | (static_cast<UINTN>(Header->Length[1]) << 8);
}

// The node after this one. The caller has checked the path (IsDevicePathValid).
inline EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const VOID *Node) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      const_cast<UINT8 *>(static_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node)));
}

inline BOOLEAN IsDevicePathEndType(const VOID *Node) { return DevicePathType(Node) == END_DEVICE_PATH_TYPE; }

inline BOOLEAN IsDevicePathEnd(const VOID *Node) {
  return IsDevicePathEndType(Node) && DevicePathSubType(Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

inline BOOLEAN IsDevicePathEndInstance(const VOID *Node) {
  return IsDevicePathEndType(Node) && DevicePathSubType(Node) == END_INSTANCE_DEVICE_PATH_SUBTYPE;
}

inline VOID SetDevicePathNodeLength(VOID *Node, UINTN Length) {
  EFI_DEVICE_PATH_PROTOCOL *Header = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
  Header->Length[0] = static_cast<UINT8>(Length & 0xFF);
  Header->Length[1] = static_cast<UINT8>((Length >> 8) & 0xFF);
}

inline VOID SetDevicePathEndNode(VOID *Node) {
  EFI_DEVICE_PATH_PROTOCOL *Header = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
  Header->Type = END_DEVICE_PATH_TYPE;
  Header->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Header, END_DEVICE_PATH_LENGTH);
}

/**
  Checks that a device path can be walked safely within MaxSize bytes.

  @param DevicePath  The path, or null.
  @param MaxSize     Bytes that may be read from DevicePath; 0 means DEVICE_PATH_MAX_SIZE.

  @return TRUE when every node is at least 4 bytes long, no node runs past MaxSize (nor past
          DEVICE_PATH_MAX_SIZE), and an end-of-entire-path node of length 4 is reached. Instance
          ends inside a multi-instance path are accepted. FALSE for a null path.
**/
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize);

/**
  The size of a device path in bytes, its end node included.

  @param DevicePath  The path, or null.
  @param MaxSize     Bytes that may be read; 0 means DEVICE_PATH_MAX_SIZE.

  @return The size, or 0 for a null or invalid path (see IsDevicePathValid).
**/
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize = 0);

/** A pool copy of a valid device path; null for a null or invalid path or when pool is short. **/
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

/**
  A new path made of the nodes of FirstDevicePath followed by SecondDevicePath. A null path
  counts as empty; two null paths give a path holding only an end node.

  @return The new path, which the caller frees, or null when a path is invalid, the result
          would exceed DEVICE_PATH_MAX_SIZE, or pool is short.
**/
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath,
                                           const EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath);

/**
  A new path made of DevicePath with one node appended before its end. A null DevicePath counts
  as empty; a null node gives a copy of DevicePath.

  @return The new path, or null when the path is invalid, the node is shorter than 4 bytes,
          the result would exceed DEVICE_PATH_MAX_SIZE, or pool is short.
**/
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode);

/**
  A zeroed pool node with its type, sub-type and length set.

  @return The node, or null when NodeLength is below 4 or above 0xFFFF, or pool is short.
**/
EFI_DEVICE_PATH_PROTOCOL *CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINTN NodeLength);

/** The device path installed on a handle, or null. **/
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle);

/**
  The path of a file on a device: the device's path (when Device carries one) followed by a
  file-path node holding FileName.

  @return The new path, or null when FileName is null or too long for a node, or pool is short.
**/
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);
