// Firmware volume 2 and firmware volume block 2 protocols over volume images in memory, and the
// board's table of installed volumes.
#include "host/fv/HostFirmwareVolume.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/core/HostCore.h"
#include "host/fv/FvImage.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"

namespace host::fv {

namespace {

// Marks a live VOLUME_INTERFACES record. CreateVolume stores it, FromInterface compares it before
// using Owner, and DestroyVolume clears it.
constexpr UINT64 kVolumeSignature = SIGNATURE_64('H', 'F', 'V', 'O', 'L', 'U', 'M', 'E');
// Levels of volumes that get installed, the outermost one counted. InstallChildren returns once
// depth + 1 reaches 8, so volumes exist at depths 0 to 7 and an image nested deeper stays plain
// section data of its file.
constexpr unsigned kMaxVolumeNesting = 8;

// The published interfaces, in a standard-layout record so that a slot function can get back
// from This to its volume.
struct VOLUME_INTERFACES {
  // FromInterface reads this field after stepping back from Fv2 or Fvb by that member's offset, so
  // both protocols must stay direct members of this record rather than pointers to tables
  // elsewhere.
  UINT64 Signature;
  EFI_FIRMWARE_VOLUME2_PROTOCOL Fv2;
  EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL Fvb;
  // Back pointer to the HostVolume that contains this record. It holds only while that object
  // stays at its address, which is why volumes are allocated on the heap and passed around by
  // pointer.
  HostVolume *Owner;
};

}  // namespace

// One volume with all the memory its published interfaces depend on. The protocol database holds
// the addresses of interfaces.Fv2, interfaces.Fvb and the devicePath bytes, so an installed volume
// must not be moved or copied and its devicePath must not be resized.
struct HostVolume {
  VOLUME_INTERFACES interfaces{};
  // The volume's own copy of its bytes. The data pointers in parsed point into this buffer, so
  // anything that can reallocate it calls for a new ParseVolume.
  std::vector<uint8_t> image;
  Volume parsed;
  // A firmware-volume node followed by an end node, as BuildDevicePath writes them; installed as
  // the device path protocol itself.
  std::vector<uint8_t> devicePath;
  // Null until InstallTree has installed all three protocols, so UninstallTree can take a non-null
  // value as the sign that there is something to remove.
  EFI_HANDLE handle = nullptr;
  // Directly nested volumes that were installed. The parent owns them: UninstallTree frees them,
  // but DestroyVolume does not.
  std::vector<HostVolume *> children;
};

namespace {

// Holds only outermost volumes; nested ones are reached through children. The list is created on
// first use, which keeps it independent of the initialisation order of other static objects.
std::vector<HostVolume *> &Installed() {
  static std::vector<HostVolume *> volumes;
  return volumes;
}

// Hooks the removal of all volumes into the host's state reset. The static flag keeps repeated
// installs from registering the callback again.
void RegisterReset() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    host::RegisterStateReset("fv", [] { UninstallAllFirmwareVolumes(); });
  }
}

// The volume behind one of its interfaces, or null when This is not one of ours. Offset is the
// interface's place in VOLUME_INTERFACES.
HostVolume *FromInterface(const void *This, size_t Offset) {
  if (This == nullptr) {
    return nullptr;
  }
  auto *record = reinterpret_cast<const VOLUME_INTERFACES *>(
      reinterpret_cast<const uint8_t *>(This) - Offset);
  return record->Signature == kVolumeSignature ? record->Owner : nullptr;
}

HostVolume *FromFv2(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  return FromInterface(This, offsetof(VOLUME_INTERFACES, Fv2));
}

HostVolume *FromFvb(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This) {
  return FromInterface(This, offsetof(VOLUME_INTERFACES, Fvb));
}

bool ReadEnabled(const HostVolume *volume) {
  return (volume->parsed.attributes & EFI_FVB2_READ_STATUS) != 0;
}

// Returns the first match in volume order, so a later file with the same name cannot be reached by
// name. The pointer goes into parsed.files and lasts as long as that vector is unchanged.
const File *FindFile(const HostVolume *volume, const EFI_GUID *name) {
  for (const File &file : volume->parsed.files) {
    if (file.name == *name) {
      return &file;
    }
  }
  return nullptr;
}

// Translates FFS header attributes into the form the protocol reports, where alignment is a
// power-of-two exponent. The three alignment bits give an index from 0 to 7: 0x18 gives index 3,
// exponent 9, so 512 bytes. With FFS_ATTRIB_DATA_ALIGNMENT_2 also set the table is bypassed and
// the same index gives 17 + 3 = 20, so 1 MiB.
EFI_FV_FILE_ATTRIBUTES FileAttributes(const HostVolume *volume, const File &file) {
  static const UINT8 kAlignment[8] = {0, 4, 7, 9, 10, 12, 15, 16};
  UINT32 index = (file.attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> 3;
  UINT32 log2 = kAlignment[index];
  if ((file.attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0) {
    log2 = 17 + index;
  }
  EFI_FV_FILE_ATTRIBUTES attributes = log2 & EFI_FV_FILE_ATTRIB_ALIGNMENT;
  if ((file.attributes & FFS_ATTRIB_FIXED) != 0) {
    attributes |= EFI_FV_FILE_ATTRIB_FIXED;
  }
  // Memory mapping is a property of the volume, not of the file header, so every file of a mapped
  // volume reports it.
  if ((volume->parsed.attributes & EFI_FVB2_MEMORY_MAPPED) != 0) {
    attributes |= EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  }
  return attributes;
}

// Hands (data, size) to the caller as ReadFile and ReadSection define: a new pool block when
// *Buffer is null, else as much as fits into the caller's buffer.
EFI_STATUS ReturnBytes(const uint8_t *data, size_t size, VOID **Buffer, UINTN *BufferSize) {
  // The caller owns the new pool block and has to free it. *Buffer and *BufferSize are written
  // only after the allocation succeeded, so a failure leaves both as they were.
  if (*Buffer == nullptr) {
    VOID *copy = AllocatePool(size);
    if (copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (size != 0) {
      std::memcpy(copy, data, size);
    }
    *Buffer = copy;
    *BufferSize = size;
    return EFI_SUCCESS;
  }
  EFI_STATUS status = EFI_SUCCESS;
  size_t copied = size;
  // A short buffer gets the leading bytes and a warning, while *BufferSize still reports the full
  // size. For 100 bytes of data and a 64-byte buffer, 64 bytes are copied, *BufferSize becomes 100
  // and EFI_WARN_BUFFER_TOO_SMALL is returned, which EFI_ERROR does not treat as an error.
  if (*BufferSize < size) {
    copied = *BufferSize;
    status = EFI_WARN_BUFFER_TOO_SMALL;
  }
  if (copied != 0) {
    std::memcpy(*Buffer, data, copied);
  }
  *BufferSize = size;
  return status;
}

// Depth-first, in stream order: a section counts before the sections inside it.
const Section *FindSectionInstance(const std::vector<Section> &sections, EFI_SECTION_TYPE type,
                                   UINTN *instance) {
  // The counter is shared through the pointer by all levels of the recursion, so matches inside an
  // encapsulation use up instances too. For an encapsulation holding a raw section, followed by
  // another raw section, instance 1 of the raw type skips the inner one, lowers the counter to 0
  // and returns the outer one.
  for (const Section &section : sections) {
    if (section.type == type) {
      if (*instance == 0) {
        return &section;
      }
      (*instance)--;
    }
    const Section *inner = FindSectionInstance(section.children, type, instance);
    if (inner != nullptr) {
      return inner;
    }
  }
  return nullptr;
}

// Gathers volume images at any depth of the section tree, in stream order, because an image is
// often wrapped in a compressed section. The collected pointers refer to elements of the tree, so
// the tree must outlive *out.
void CollectVolumeImages(const std::vector<Section> &sections, std::vector<const Section *> *out) {
  for (const Section &section : sections) {
    if (section.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
      out->push_back(&section);
    }
    CollectVolumeImages(section.children, out);
  }
}

//
// Firmware volume 2 slots.
//

EFI_STATUS EFIAPI Fv2GetVolumeAttributes(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                         EFI_FV_ATTRIBUTES *FvAttributes) {
  HostVolume *volume = FromFv2(This);
  if (volume == nullptr || FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Capability, status and lock bits share their places with the block protocol's bits.
  *FvAttributes = (EFI_FV_ATTRIBUTES)(volume->parsed.attributes & 0x001FF0FF);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Fv2SetVolumeAttributes(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                         EFI_FV_ATTRIBUTES *FvAttributes) {
  EFI_FV_ATTRIBUTES current = 0;
  // Borrows the checks of This and the masking of the attribute bits from the getter, so the
  // comparison below uses exactly the value a caller would have read.
  EFI_STATUS status = Fv2GetVolumeAttributes(This, &current);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The board's volumes are read-only images: no setting can change.
  bool same = *FvAttributes == current;
  *FvAttributes = current;
  return same ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI Fv2ReadFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, CONST EFI_GUID *NameGuid,
                              VOID **Buffer, UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                              EFI_FV_FILE_ATTRIBUTES *FileAttributesOut,
                              UINT32 *AuthenticationStatus) {
  HostVolume *volume = FromFv2(This);
  if (volume == nullptr || NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr ||
      FileAttributesOut == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ReadEnabled(volume)) {
    return EFI_ACCESS_DENIED;
  }
  const File *file = FindFile(volume, NameGuid);
  if (file == nullptr) {
    return EFI_NOT_FOUND;
  }
  *FoundType = file->type;
  *FileAttributesOut = FileAttributes(volume, *file);
  *AuthenticationStatus = 0;
  // A null Buffer asks for size, type and attributes only. That differs from a Buffer pointing to
  // a null pointer, which makes ReturnBytes allocate.
  if (Buffer == nullptr) {
    *BufferSize = file->dataSize;
    return EFI_SUCCESS;
  }
  return ReturnBytes(file->data, file->dataSize, Buffer, BufferSize);
}

EFI_STATUS EFIAPI Fv2ReadSection(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                                 CONST EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType,
                                 UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize,
                                 UINT32 *AuthenticationStatus) {
  HostVolume *volume = FromFv2(This);
  if (volume == nullptr || NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ReadEnabled(volume)) {
    return EFI_ACCESS_DENIED;
  }
  const File *file = FindFile(volume, NameGuid);
  // Raw and pad files have no section stream to walk, so for ReadSection they count as not found
  // even when the name matches.
  if (file == nullptr || file->type == EFI_FV_FILETYPE_RAW ||
      file->type == EFI_FV_FILETYPE_FFS_PAD) {
    return EFI_NOT_FOUND;
  }
  *AuthenticationStatus = 0;
  // EFI_SECTION_ALL means the whole file body as one undivided piece, returned without opening
  // encapsulations. There is just one such piece, so any instance but 0 is not found.
  if (SectionType == EFI_SECTION_ALL) {
    if (SectionInstance != 0) {
      return EFI_NOT_FOUND;
    }
    return ReturnBytes(file->data, file->dataSize, Buffer, BufferSize);
  }
  // A damaged section ends its list; the sections before it can still be read.
  std::vector<Section> sections;
  (void)ParseSections(file->data, file->dataSize, 0, &sections);
  // FindSectionInstance counts this copy down while it searches.
  UINTN instance = SectionInstance;
  const Section *section = FindSectionInstance(sections, SectionType, &instance);
  if (section == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The section may lie in a decoded buffer owned by the local tree, which is released on return.
  // ReturnBytes copies the bytes out before that happens.
  return ReturnBytes(section->data, section->dataSize, Buffer, BufferSize);
}

EFI_STATUS EFIAPI Fv2WriteFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles,
                               EFI_FV_WRITE_POLICY WritePolicy, EFI_FV_WRITE_FILE_DATA *FileData) {
  if (FromFv2(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI Fv2GetNextFile(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key,
                                 EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
                                 EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size) {
  HostVolume *volume = FromFv2(This);
  if (volume == nullptr || Key == nullptr || FileType == nullptr || NameGuid == nullptr ||
      Attributes == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ReadEnabled(volume)) {
    return EFI_ACCESS_DENIED;
  }
  // The key holds the index of the next file to look at; all zero is the start.
  UINT64 next;
  // The key is the caller's untyped buffer of KeySize bytes, so it is copied rather than
  // dereferenced as a UINT64, which would assume an alignment the caller need not provide.
  std::memcpy(&next, Key, sizeof(next));
  const std::vector<File> &files = volume->parsed.files;
  // With files pad, driver, raw, a zero key and EFI_FV_FILETYPE_ALL, index 0 is skipped, the
  // driver at index 1 is returned and the key becomes 2. *FileType is overwritten with the type
  // found, so a caller listing all files must set it back to EFI_FV_FILETYPE_ALL before each
  // further call.
  for (UINT64 index = next; index < files.size(); index++) {
    const File &file = files[index];
    bool wanted = *FileType == EFI_FV_FILETYPE_ALL ? file.type != EFI_FV_FILETYPE_FFS_PAD
                                                   : file.type == *FileType;
    if (!wanted) {
      continue;
    }
    UINT64 after = index + 1;
    std::memcpy(Key, &after, sizeof(after));
    *FileType = file.type;
    *NameGuid = file.name;
    *Attributes = FileAttributes(volume, file);
    *Size = file.dataSize;
    return EFI_SUCCESS;
  }
  // Parks the key behind the last file, so that calling again with it reports EFI_NOT_FOUND again
  // instead of starting over.
  UINT64 end = files.size();
  std::memcpy(Key, &end, sizeof(end));
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Fv2GetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                             CONST EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer) {
  if (FromFv2(This) == nullptr || InformationType == nullptr || BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // No information type is implemented, so well-formed requests end here and BufferSize is left
  // untouched.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI Fv2SetInfo(CONST EFI_FIRMWARE_VOLUME2_PROTOCOL *This,
                             CONST EFI_GUID *InformationType, UINTN BufferSize,
                             CONST VOID *Buffer) {
  if (FromFv2(This) == nullptr || InformationType == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

//
// Firmware volume block 2 slots.
//

EFI_STATUS EFIAPI FvbGetAttributes(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                   EFI_FVB_ATTRIBUTES_2 *Attributes) {
  HostVolume *volume = FromFvb(This);
  if (volume == nullptr || Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = volume->parsed.attributes;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbSetAttributes(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                   EFI_FVB_ATTRIBUTES_2 *Attributes) {
  HostVolume *volume = FromFvb(This);
  if (volume == nullptr || Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Succeeds only when the request equals the current attributes. Either way the caller gets the
  // attributes in force, compared before the overwrite because both use the same variable.
  bool same = *Attributes == volume->parsed.attributes;
  *Attributes = volume->parsed.attributes;
  return same ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// The address is that of the volume's buffer in host memory, and it is valid until the volume is
// destroyed.
EFI_STATUS EFIAPI FvbGetPhysicalAddress(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This,
                                        EFI_PHYSICAL_ADDRESS *Address) {
  HostVolume *volume = FromFvb(This);
  if (volume == nullptr || Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Address = (EFI_PHYSICAL_ADDRESS)(UINTN)volume->image.data();
  return EFI_SUCCESS;
}

// Finds block Lba in the block map: its byte offset, size and the equal blocks from it onward.
bool LocateBlock(const HostVolume *volume, EFI_LBA Lba, UINT64 *offset, UINT64 *blockSize,
                 UINT64 *following) {
  // Walks the runs of equal blocks, keeping the byte offset and block number at which the current
  // run starts. For 4 blocks of 0x1000 followed by 2 of 0x10000, block 5 is past the first run, so
  // start is 0x4000 and first is 4; the result is offset 0x14000, size 0x10000 and 1 following
  // block, itself included. False means the number lies behind the last block, and the outputs are
  // then not set.
  UINT64 start = 0;
  EFI_LBA first = 0;
  for (const EFI_FV_BLOCK_MAP_ENTRY &run : volume->parsed.blockMap) {
    if (Lba < first + run.NumBlocks) {
      *offset = start + (Lba - first) * run.Length;
      *blockSize = run.Length;
      *following = first + run.NumBlocks - Lba;
      return true;
    }
    // Widened before multiplying, since both fields are 32-bit and their product could wrap.
    start += (UINT64)run.NumBlocks * run.Length;
    first += run.NumBlocks;
  }
  return false;
}

EFI_STATUS EFIAPI FvbGetBlockSize(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba,
                                  UINTN *BlockSize, UINTN *NumberOfBlocks) {
  HostVolume *volume = FromFvb(This);
  if (volume == nullptr || BlockSize == nullptr || NumberOfBlocks == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 offset, size, following;
  if (!LocateBlock(volume, Lba, &offset, &size, &following)) {
    return EFI_INVALID_PARAMETER;
  }
  *BlockSize = size;
  *NumberOfBlocks = following;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FvbRead(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba,
                          UINTN Offset, UINTN *NumBytes, UINT8 *Buffer) {
  HostVolume *volume = FromFvb(This);
  if (volume == nullptr || NumBytes == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ReadEnabled(volume)) {
    return EFI_ACCESS_DENIED;
  }
  UINT64 blockOffset, blockSize, following;
  if (!LocateBlock(volume, Lba, &blockOffset, &blockSize, &following)) {
    *NumBytes = 0;
    return EFI_BAD_BUFFER_SIZE;
  }
  // Must come before the subtraction below, which would wrap for an offset beyond the block.
  if (Offset >= blockSize) {
    *NumBytes = 0;
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_STATUS status = EFI_SUCCESS;
  UINTN count = *NumBytes;
  // A read stops at the end of its block. With blocks of 0x1000, offset 0xF00 and 0x200 bytes
  // wanted, 0x100 bytes are copied and the status is EFI_BAD_BUFFER_SIZE with *NumBytes set to
  // 0x100. Comparing with the space left, rather than adding Offset and count, avoids overflow for
  // a huge count.
  if (count > blockSize - Offset) {
    count = blockSize - Offset;
    status = EFI_BAD_BUFFER_SIZE;
  }
  // The volume header checked that the block map covers exactly the image.
  std::memcpy(Buffer, volume->image.data() + blockOffset + Offset, count);
  *NumBytes = count;
  return status;
}

EFI_STATUS EFIAPI FvbWrite(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, EFI_LBA Lba,
                           UINTN Offset, UINTN *NumBytes, UINT8 *Buffer) {
  if (FromFvb(This) == nullptr || NumBytes == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NumBytes = 0;
  return EFI_ACCESS_DENIED;
}

// The variable list of block ranges is not read, because nothing can be erased whatever it holds.
EFI_STATUS EFIAPI FvbEraseBlocks(CONST EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *This, ...) {
  if (FromFvb(This) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_ACCESS_DENIED;
}

// Replaces the whole path, so it may run again to change the name, as InstallChildren does, but
// only before InstallTree publishes the buffer's address.
void BuildDevicePath(HostVolume *volume, const EFI_GUID &name) {
  MEDIA_FW_VOL_DEVICE_PATH node{};
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_VOL_DP;
  // The node is a 4-byte header and a 16-byte GUID, 20 bytes in all, so its length fits the low
  // byte and the zeroed high byte is right.
  node.Header.Length[0] = sizeof(node);
  node.FvName = name;
  EFI_DEVICE_PATH_PROTOCOL end{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  volume->devicePath.resize(sizeof(node) + sizeof(end));
  std::memcpy(volume->devicePath.data(), &node, sizeof(node));
  std::memcpy(volume->devicePath.data() + sizeof(node), &end, sizeof(end));
}

// Declared ahead because InstallTree and InstallChildren call each other, once per nesting level.
EFI_STATUS InstallTree(HostVolume *volume, EFI_HANDLE parent, EFI_HANDLE target, unsigned depth);

// Publishes the volumes found inside the files of an already installed volume. Failures stay
// local: an image that cannot be parsed or installed is left out, and the parent and the other
// images are unaffected.
void InstallChildren(HostVolume *volume, unsigned depth) {
  if (depth + 1 >= kMaxVolumeNesting) {
    return;
  }
  for (const File &file : volume->parsed.files) {
    if (file.type != EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE) {
      continue;
    }
    std::vector<Section> sections;
    (void)ParseSections(file.data, file.dataSize, 0, &sections);
    std::vector<const Section *> images;
    CollectVolumeImages(sections, &images);
    for (const Section *image : images) {
      HostVolume *child = nullptr;
      // CreateVolume copies the image bytes, so the child does not depend on the section tree,
      // which is dropped at the end of this file's turn.
      if (EFI_ERROR(CreateVolume(image->data, image->dataSize, nullptr, &child))) {
        continue;  // A damaged nested volume is skipped.
      }
      // A volume without a name of its own takes the name of the file that holds it, since
      // CreateVolume, given no name, has built a path with an all-zero GUID.
      if (!child->parsed.hasName) {
        BuildDevicePath(child, file.name);
      }
      // InstallTree fails only before it installs nested volumes, so this child has none of its
      // own and DestroyVolume alone is enough to free it.
      if (EFI_ERROR(InstallTree(child, volume->handle, nullptr, depth + 1))) {
        DestroyVolume(child);
        continue;
      }
      volume->children.push_back(child);
    }
  }
}

// Removes nested volumes before the volume itself, as their ParentHandle refers to its handle, and
// then frees it. The caller must first take the volume out of Installed(), because the pointer is
// dead afterwards.
void UninstallTree(HostVolume *volume) {
  for (auto it = volume->children.rbegin(); it != volume->children.rend(); ++it) {
    UninstallTree(*it);
  }
  volume->children.clear();
  // Without boot services there is no protocol database to clean up, and only the memory is
  // released.
  if (volume->handle != nullptr && gBS != nullptr) {
    // The handle goes away with its last protocol; a failure leaves nothing to undo.
    (void)gBS->UninstallProtocolInterface(volume->handle, &gEfiDevicePathProtocolGuid,
                                          volume->devicePath.data());
    (void)gBS->UninstallProtocolInterface(volume->handle, &gEfiFirmwareVolumeBlock2ProtocolGuid,
                                          &volume->interfaces.Fvb);
    (void)gBS->UninstallProtocolInterface(volume->handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          &volume->interfaces.Fv2);
  }
  volume->handle = nullptr;
  DestroyVolume(volume);
}

// Installs the volume on target (null: a new handle), then its nested volumes.
EFI_STATUS InstallTree(HostVolume *volume, EFI_HANDLE parent, EFI_HANDLE target, unsigned depth) {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  volume->interfaces.Fv2.ParentHandle = parent;
  volume->interfaces.Fvb.ParentHandle = parent;
  // Works on a copy, so the first install can fill in a new handle for the next two to join, while
  // the caller's value stays unchanged if one of them fails.
  EFI_HANDLE handle = target;
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &volume->interfaces.Fv2);
  if (EFI_ERROR(status)) {
    return status;
  }
  status = gBS->InstallProtocolInterface(&handle, &gEfiFirmwareVolumeBlock2ProtocolGuid,
                                         EFI_NATIVE_INTERFACE, &volume->interfaces.Fvb);
  // Each failure takes back what was installed so far, newest first. The volume itself is not
  // freed, since the caller still owns it after an error.
  if (EFI_ERROR(status)) {
    (void)gBS->UninstallProtocolInterface(handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          &volume->interfaces.Fv2);
    return status;
  }
  status = gBS->InstallProtocolInterface(&handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                         volume->devicePath.data());
  if (EFI_ERROR(status)) {
    (void)gBS->UninstallProtocolInterface(handle, &gEfiFirmwareVolumeBlock2ProtocolGuid,
                                          &volume->interfaces.Fvb);
    (void)gBS->UninstallProtocolInterface(handle, &gEfiFirmwareVolume2ProtocolGuid,
                                          &volume->interfaces.Fv2);
    return status;
  }
  // Set before the nested volumes are installed, because they take it as their ParentHandle.
  volume->handle = handle;
  InstallChildren(volume, depth);
  return EFI_SUCCESS;
}

// Searches the volume and everything nested in it, depth first, and returns null when the handle
// belongs to none of them.
HostVolume *FindInstalled(HostVolume *volume, EFI_HANDLE handle) {
  if (volume->handle == handle) {
    return volume;
  }
  for (HostVolume *child : volume->children) {
    HostVolume *found = FindInstalled(child, handle);
    if (found != nullptr) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

// Builds a volume without installing it. On success the caller owns *Volume and releases it with
// DestroyVolume, or passes it to InstallTree; on a parse error *Volume is null and nothing remains
// allocated.
EFI_STATUS CreateVolume(const void *Data, size_t Size, const EFI_GUID *Name, HostVolume **Volume) {
  if (Data == nullptr || Volume == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Volume = nullptr;
  auto *volume = new HostVolume();
  const uint8_t *bytes = static_cast<const uint8_t *>(Data);
  volume->image.assign(bytes, bytes + Size);
  // This first pass finds the volume's real length, as the input may be longer than the volume.
  EFI_STATUS status = ParseVolume(volume->image.data(), volume->image.size(), &volume->parsed);
  if (EFI_ERROR(status)) {
    delete volume;
    return status;
  }
  // Bytes behind the volume's length are not part of it.
  volume->image.resize(volume->parsed.length);
  // May move the bytes to a smaller allocation, leaving the pointers from the first pass dangling.
  // The second parse below renews them.
  volume->image.shrink_to_fit();
  status = ParseVolume(volume->image.data(), volume->image.size(), &volume->parsed);
  if (EFI_ERROR(status)) {
    delete volume;
    return status;
  }
  VOLUME_INTERFACES &interfaces = volume->interfaces;
  interfaces.Signature = kVolumeSignature;
  interfaces.Owner = volume;
  interfaces.Fv2.GetVolumeAttributes = Fv2GetVolumeAttributes;
  interfaces.Fv2.SetVolumeAttributes = Fv2SetVolumeAttributes;
  interfaces.Fv2.ReadFile = Fv2ReadFile;
  interfaces.Fv2.ReadSection = Fv2ReadSection;
  interfaces.Fv2.WriteFile = Fv2WriteFile;
  interfaces.Fv2.GetNextFile = Fv2GetNextFile;
  // Matches the UINT64 index that Fv2GetNextFile reads from and writes to the key.
  interfaces.Fv2.KeySize = sizeof(UINT64);
  interfaces.Fv2.GetInfo = Fv2GetInfo;
  interfaces.Fv2.SetInfo = Fv2SetInfo;
  interfaces.Fvb.GetAttributes = FvbGetAttributes;
  interfaces.Fvb.SetAttributes = FvbSetAttributes;
  interfaces.Fvb.GetPhysicalAddress = FvbGetPhysicalAddress;
  interfaces.Fvb.GetBlockSize = FvbGetBlockSize;
  interfaces.Fvb.Read = FvbRead;
  interfaces.Fvb.Write = FvbWrite;
  interfaces.Fvb.EraseBlocks = FvbEraseBlocks;
  EFI_GUID name{};
  // An explicit name wins over the one in the extended header; with neither, the path carries an
  // all-zero GUID.
  if (Name != nullptr) {
    name = *Name;
  } else if (volume->parsed.hasName) {
    name = volume->parsed.name;
  }
  BuildDevicePath(volume, name);
  *Volume = volume;
  return EFI_SUCCESS;
}

// Frees this volume only. One that is installed or has children must go through UninstallTree,
// otherwise the protocol database keeps pointers into freed memory and the children are lost.
void DestroyVolume(HostVolume *Volume) {
  if (Volume == nullptr) {
    return;
  }
  Volume->interfaces.Signature = 0;
  delete Volume;
}

EFI_FIRMWARE_VOLUME2_PROTOCOL *VolumeFv2(HostVolume *Volume) { return &Volume->interfaces.Fv2; }

EFI_FIRMWARE_VOLUME_BLOCK2_PROTOCOL *VolumeFvb(HostVolume *Volume) {
  return &Volume->interfaces.Fvb;
}

// The result points into the volume and lasts until the volume is destroyed or its path is
// rebuilt.
EFI_DEVICE_PATH_PROTOCOL *VolumeDevicePath(HostVolume *Volume) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Volume->devicePath.data());
}

// *Handle is both input and output: null asks for a new handle, any other value adds the protocols
// to that handle. It is written only on success. Nested volumes are installed along with this one,
// and their failures do not change the status.
EFI_STATUS InstallFirmwareVolume(const void *Data, size_t Size, EFI_HANDLE *Handle,
                                 const EFI_GUID *Name) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostVolume *volume = nullptr;
  EFI_STATUS status = CreateVolume(Data, Size, Name, &volume);
  if (EFI_ERROR(status)) {
    return status;
  }
  RegisterReset();
  status = InstallTree(volume, nullptr, *Handle, 0);
  if (EFI_ERROR(status)) {
    DestroyVolume(volume);
    return status;
  }
  Installed().push_back(volume);
  *Handle = volume->handle;
  return EFI_SUCCESS;
}

EFI_STATUS InstallFirmwareVolumeFromFile(const std::string &Path, EFI_HANDLE *Handle,
                                         const EFI_GUID *Name) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) {
    return EFI_NOT_FOUND;
  }
  // The stream buffer iterators take every byte as it is, where formatted reading would skip white
  // space. The extra parentheses keep the line from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  return InstallFirmwareVolume(bytes.data(), bytes.size(), Handle, Name);
}

// Accepts only handles of outermost volumes. The handle of a nested volume gives EFI_NOT_FOUND,
// because nested volumes are removed together with their parent.
EFI_STATUS UninstallFirmwareVolume(EFI_HANDLE Handle) {
  auto &volumes = Installed();
  for (auto it = volumes.begin(); it != volumes.end(); ++it) {
    if ((*it)->handle == Handle) {
      // The pointer is saved first because erase invalidates the iterator. Erasing before
      // UninstallTree means the list holds no pointer to a freed volume.
      HostVolume *volume = *it;
      volumes.erase(it);
      UninstallTree(volume);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Accepts the handle of a volume at any depth but lists only its direct children, in the order
// they were installed. An unknown handle and a volume without children both give an empty list.
std::vector<EFI_HANDLE> ChildVolumeHandles(EFI_HANDLE Handle) {
  std::vector<EFI_HANDLE> handles;
  for (HostVolume *volume : Installed()) {
    HostVolume *found = FindInstalled(volume, Handle);
    if (found != nullptr) {
      for (HostVolume *child : found->children) {
        handles.push_back(child->handle);
      }
      break;
    }
  }
  return handles;
}

// Works from the newest volume to the oldest, taking each off the list before freeing it. With no
// volumes installed it does nothing, so it can be called repeatedly.
void UninstallAllFirmwareVolumes() {
  auto &volumes = Installed();
  while (!volumes.empty()) {
    HostVolume *volume = volumes.back();
    volumes.pop_back();
    UninstallTree(volume);
  }
}

}  // namespace host::fv
