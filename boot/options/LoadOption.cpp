// The parsers of the option variables that come from NVRAM: EFI_LOAD_OPTION (Boot####,
// Driver####) and EFI_KEY_OPTION (Key####). Whatever another driver or an operating system wrote
// is checked here before any field is used: every length against the bytes it came in, the
// description's terminator, and every node of the file-path list.
#include "boot/options/BootOptions.h"

#include "platform/Library/DevicePathLib.h"
#include "platform/Library/MemoryLib.h"

namespace {

// Walks the file-path list node by node: each node is at least a header and stays inside the
// list. The list is one or more device paths (the first is the option's; later ones are data for
// the loader), each ended by an end-of-entire-path node of 4 bytes, and the last one ends exactly
// where the list does. Instance ends may separate the instances of one path.
BOOLEAN IsFilePathListValid(const UINT8 *List, UINTN Length) {
  UINTN Offset = 0;
  BOOLEAN Ended = FALSE;
  while (Offset < Length) {
    if (Length - Offset < END_DEVICE_PATH_LENGTH) {
      return FALSE;
    }
    const UINT8 *Node = List + Offset;
    UINTN NodeLength = static_cast<UINTN>(Node[2]) | (static_cast<UINTN>(Node[3]) << 8);
    if (NodeLength < END_DEVICE_PATH_LENGTH || NodeLength > Length - Offset) {
      return FALSE;
    }
    Ended = (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) ? TRUE : FALSE;
    if (Ended && NodeLength != END_DEVICE_PATH_LENGTH) {
      return FALSE;
    }
    Offset += NodeLength;
  }
  return Ended;
}

}  // namespace

EFI_STATUS ParseLoadOption(const VOID *Data, UINTN Size, LOAD_OPTION_VIEW *View) {
  if (Data == nullptr || View == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SetMem(View, sizeof(*View), 0);
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  if (Size < sizeof(EFI_LOAD_OPTION_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_LOAD_OPTION_HEADER Header;
  CopyMem(&Header, Bytes, sizeof(Header));

  // The description: UTF-16 characters up to and including the first zero one, all inside.
  UINTN Offset = sizeof(EFI_LOAD_OPTION_HEADER);
  UINTN DescriptionEnd = 0;
  for (UINTN At = Offset; At + sizeof(CHAR16) <= Size; At += sizeof(CHAR16)) {
    if (Bytes[At] == 0 && Bytes[At + 1] == 0) {
      DescriptionEnd = At + sizeof(CHAR16);
      break;
    }
  }
  if (DescriptionEnd == 0) {
    return EFI_VOLUME_CORRUPTED;
  }

  UINTN ListLength = Header.FilePathListLength;
  if (ListLength > Size - DescriptionEnd || !IsFilePathListValid(Bytes + DescriptionEnd, ListLength)) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN OptionalStart = DescriptionEnd + ListLength;

  View->Attributes = Header.Attributes;
  View->Description = reinterpret_cast<const CHAR16 *>(Bytes + Offset);
  View->DescriptionSize = DescriptionEnd - Offset;
  View->FilePathList = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + DescriptionEnd);
  View->FilePathListLength = ListLength;
  View->OptionalDataSize = Size - OptionalStart;
  View->OptionalData = View->OptionalDataSize != 0 ? Bytes + OptionalStart : nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS ParseKeyOption(const VOID *Data, UINTN Size, EFI_KEY_OPTION_HEADER *Header, EFI_INPUT_KEY *Keys) {
  if (Data == nullptr || Header == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SetMem(Header, sizeof(*Header), 0);
  if (Size < sizeof(EFI_KEY_OPTION_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  EFI_KEY_OPTION_HEADER Read;
  CopyMem(&Read, Data, sizeof(Read));
  UINTN KeyCount = KEY_OPTION_INPUT_KEY_COUNT(Read.KeyData);
  if (Size != sizeof(EFI_KEY_OPTION_HEADER) + KeyCount * sizeof(EFI_INPUT_KEY)) {
    return EFI_VOLUME_CORRUPTED;
  }
  *Header = Read;
  if (Keys != nullptr) {
    CopyMem(Keys, static_cast<const UINT8 *>(Data) + sizeof(EFI_KEY_OPTION_HEADER), KeyCount * sizeof(EFI_INPUT_KEY));
  }
  return EFI_SUCCESS;
}
