// Device path helpers over pool memory. Every walk is bounded by IsDevicePathValid first.
#include "platform/Library/DevicePathLib.h"

#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"

// Checks, measures, copies, joins and builds device paths, which are runs of variable-length nodes
// closed by an end node. This check is the base: GetDevicePathSize walks a path only after it
// passes, and the copying and joining functions take their sizes from there. FileDevicePath chains
// the rest, from node creation to append. New paths and nodes come from pool and belong to the
// caller, and a null result stands for bad input or failed allocation alike.
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  if (DevicePath == nullptr) {
    return FALSE;
  }
  // Zero asks for the default bound, and a larger request is cut to it, so no caller can widen the
  // walk.
  if (MaxSize == 0 || MaxSize > DEVICE_PATH_MAX_SIZE) {
    MaxSize = DEVICE_PATH_MAX_SIZE;
  }
  const UINT8 *Node = reinterpret_cast<const UINT8 *>(DevicePath);
  UINTN Walked = 0;
  for (;;) {
    UINTN Remaining = MaxSize - Walked;
    if (Remaining < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;  // The path runs past the bound before its end node.
    }
    UINTN Length = DevicePathNodeLength(Node);
    // A length of 0 would keep the walk on one node forever. The upper limit keeps Walked within
    // MaxSize, so the subtraction above cannot wrap.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Remaining) {
      return FALSE;
    }
    if (IsDevicePathEnd(Node)) {
      return Length == END_DEVICE_PATH_LENGTH;
    }
    Walked += Length;
    Node += Length;
  }
}

// Returns 0 for a null or malformed path; a valid one has at least its end node, so 0 is
// unambiguous. Nodes of 12 and 8 bytes plus the 4-byte end node give 24.
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  if (!IsDevicePathValid(DevicePath, MaxSize)) {
    return 0;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
  while (!IsDevicePathEnd(Node)) {
    Node = NextDevicePathNode(Node);
  }
  return static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) - reinterpret_cast<const UINT8 *>(DevicePath)) +
         END_DEVICE_PATH_LENGTH;
}

EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = GetDevicePathSize(DevicePath);
  if (Size == 0) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Size, DevicePath));
}

// A null path counts as an empty one, so two nulls yield a lone end node, while a malformed path
// fails the call. Neither input is changed or freed.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FirstDevicePath,
                                           const EFI_DEVICE_PATH_PROTOCOL *SecondDevicePath) {
  UINTN FirstSize = END_DEVICE_PATH_LENGTH;
  UINTN SecondSize = END_DEVICE_PATH_LENGTH;
  if (FirstDevicePath != nullptr) {
    FirstSize = GetDevicePathSize(FirstDevicePath);
    if (FirstSize == 0) {
      return nullptr;
    }
  }
  if (SecondDevicePath != nullptr) {
    SecondSize = GetDevicePathSize(SecondDevicePath);
    if (SecondSize == 0) {
      return nullptr;
    }
  }
  // The first path's end node gives way to the second path.
  UINTN FirstNodes = FirstSize - END_DEVICE_PATH_LENGTH;
  // Paths of 24 and 16 bytes join to 20 + 16 = 36, as only the second end node stays.
  UINTN Size = FirstNodes + SecondSize;
  if (Size > DEVICE_PATH_MAX_SIZE) {
    return nullptr;
  }
  UINT8 *NewPath = static_cast<UINT8 *>(AllocatePool(Size));
  if (NewPath == nullptr) {
    return nullptr;
  }
  if (FirstNodes != 0) {
    CopyMem(NewPath, FirstDevicePath, FirstNodes);
  }
  if (SecondDevicePath != nullptr) {
    CopyMem(NewPath + FirstNodes, SecondDevicePath, SecondSize);
  } else {
    SetDevicePathEndNode(NewPath + FirstNodes);
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NewPath);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode) {
  if (DevicePathNode == nullptr) {
    return AppendDevicePath(DevicePath, nullptr);
  }
  // The node's own length field decides how many bytes are copied, so the caller must pass a node
  // that is really that long.
  UINTN NodeLength = DevicePathNodeLength(DevicePathNode);
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return nullptr;
  }
  // The node alone, as a path of its own, so that AppendDevicePath does the bounds work.
  UINT8 *NodePath = static_cast<UINT8 *>(AllocatePool(NodeLength + END_DEVICE_PATH_LENGTH));
  if (NodePath == nullptr) {
    return nullptr;
  }
  CopyMem(NodePath, DevicePathNode, NodeLength);
  SetDevicePathEndNode(NodePath + NodeLength);
  EFI_DEVICE_PATH_PROTOCOL *NewPath =
      AppendDevicePath(DevicePath, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NodePath));
  FreePoolAndClear(&NodePath);
  return NewPath;
}

// The length field has 16 bits, hence the upper limit. Bytes after the header start as zero for
// the caller to fill.
EFI_DEVICE_PATH_PROTOCOL *CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINTN NodeLength) {
  if (NodeLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || NodeLength > 0xFFFF) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateZeroPool(NodeLength));
  if (Node != nullptr) {
    Node->Type = NodeType;
    Node->SubType = NodeSubType;
    SetDevicePathNodeLength(Node, NodeLength);
  }
  return Node;
}

// Returns the interface installed on the handle, not a copy, so the caller must not free it.
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || gBS == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}

EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  if (FileName == nullptr) {
    return nullptr;
  }
  UINTN NameSize = StrSize(FileName);
  // Keeps header plus name, terminator included, within the 16-bit node length.
  if (NameSize > 0xFFFF - SIZE_OF_FILEPATH_DEVICE_PATH) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *FileNode =
      CreateDeviceNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, SIZE_OF_FILEPATH_DEVICE_PATH + NameSize);
  if (FileNode == nullptr) {
    return nullptr;
  }
  CopyMem(reinterpret_cast<UINT8 *>(FileNode) + SIZE_OF_FILEPATH_DEVICE_PATH, FileName, NameSize);
  // Without a device, or when it has no device path, the result holds just the file node and an
  // end node.
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = Device != nullptr ? DevicePathFromHandle(Device) : nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Result = AppendDevicePathNode(DevicePath, FileNode);
  // The append copied the node, so the temporary one is released whether or not it succeeded.
  FreePoolAndClear(&FileNode);
  return Result;
}
