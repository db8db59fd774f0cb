// The board's image provider over the image pack.
#include "host/images/BoardImageProvider.h"

#include <algorithm>
#include <cstring>

#include "host/core/HostCore.h"
#include "host/images/ImagePack.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Pi/PiFirmwareFile.h"
#include "platform/Protocol/FirmwareVolume2.h"

namespace host::images {
namespace {

// The setup driver's firmware file and the freeform section subtype of the pack.
constexpr EFI_GUID kDriverFileGuid = {0x0DD024AD, 0xA4DA, 0x439C, {0xB1, 0xA4, 0x29, 0x2F, 0x33, 0xB1, 0x21, 0x09}};

// A null handle means no provider is installed; InstallBoardImageProvider tests that alone. The
// protocol table published to the core and the image pointers handed to callers both point into
// this object.
struct ProviderState {
  std::vector<uint8_t> pack;
  std::vector<EFI_GUID> held;
  IMAGE_PROVIDER_PROTOCOL protocol{};
  EFI_HANDLE handle = nullptr;
};

// Reset assigns a fresh value in place, so the address of the protocol table stays the same from
// one installation to the next.
ProviderState &State() {
  static ProviderState state;
  return state;
}

// The initialiser runs once, at static initialisation, only to register the reset; the bool itself
// carries no information.
const bool kResetRegistered = [] {
  host::RegisterStateReset("host/images", [] { State() = ProviderState{}; });
  return true;
}();

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

EFI_STATUS EFIAPI Unsupported() { return EFI_UNSUPPORTED; }

// The outputs are cleared before the search, so an unknown id leaves null and 0 behind. On success
// Data points into the stored pack: the caller must not free it, and it dies when the pack is
// dropped.
EFI_STATUS Lookup(UINT16 Id, VOID **Data, UINTN *Size) {
  if (Data == nullptr || Size == nullptr) return EFI_INVALID_PARAMETER;
  *Data = nullptr;
  *Size = 0;
  IMAGE_PACK_ENTRY Entry;
  ProviderState &S = State();
  if (!FindPackedImage(S.pack.data(), S.pack.size(), Id, &Entry)) return EFI_NOT_FOUND;
  *Data = S.pack.data() + Entry.Offset;
  *Size = Entry.Size;
  return EFI_SUCCESS;
}

// Entry 16: the caller will use the set for a while. The board keeps every image in memory, so
// holding only counts.
EFI_STATUS EFIAPI HoldImageSet(EFI_GUID *ImageSet) {
  if (ImageSet == nullptr) return EFI_INVALID_PARAMETER;
  // Duplicates are kept on purpose of counting: a set held twice needs two releases before it is
  // gone.
  State().held.push_back(*ImageSet);
  return EFI_SUCCESS;
}

// Removes one matching record, the oldest, and answers EFI_NOT_FOUND when the set is not held.
EFI_STATUS EFIAPI ReleaseImageSet(EFI_GUID *ImageSet) {
  if (ImageSet == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_GUID> &Held = State().held;
  auto Found = std::find_if(Held.begin(), Held.end(), [&](const EFI_GUID &G) { return SameGuid(G, *ImageSet); });
  if (Found == Held.end()) return EFI_NOT_FOUND;
  Held.erase(Found);
  return EFI_SUCCESS;
}

// Entry 17: one id names one image of the board, whatever set GUID comes with it.
EFI_STATUS EFIAPI GetImage(EFI_GUID *ImageSet, UINT16 Id, VOID **Data, UINTN *Size) {
  return Lookup(Id, Data, Size);
}

// Entry 19: the board has no indexed series of its own; an id of the pack answers as entry 17.
EFI_STATUS EFIAPI GetIndexedImage(EFI_GUID *ImageSet, UINT16 Id, UINTN Kind, INT64 Index, VOID **Data, UINTN *Size) {
  return Lookup(Id, Data, Size);
}

}  // namespace

// Unlike FindPackedImage, which checks the bounds of the one entry it finds, this walks the whole
// table, so a bad entry is noticed before installation.
bool ImagePackIsSound(const uint8_t *Pack, size_t Size) {
  if (Pack == nullptr || Size < sizeof(IMAGE_PACK_HEADER)) return false;
  IMAGE_PACK_HEADER Header;
  std::memcpy(&Header, Pack, sizeof(Header));
  // Count is compared with a quotient because multiplying it could overflow. A 48-byte pack leaves
  // 32 bytes after the header, so Count may be at most 2.
  if (Header.Signature != kImagePackSignature || Header.Version != kImagePackVersion ||
      Header.EntrySize != sizeof(IMAGE_PACK_ENTRY) ||
      Header.Count > (Size - sizeof(Header)) / sizeof(IMAGE_PACK_ENTRY)) {
    return false;
  }
  for (uint32_t Index = 0; Index < Header.Count; Index++) {
    IMAGE_PACK_ENTRY Entry;
    std::memcpy(&Entry, Pack + sizeof(Header) + Index * sizeof(Entry), sizeof(Entry));
    // Offset is tested first so that the subtraction cannot wrap. In a 48-byte pack an entry at
    // offset 40 may hold up to 8 bytes.
    if (Entry.Size == 0 || Entry.Offset > Size || Entry.Size > Size - Entry.Offset) return false;
  }
  return true;
}

EFI_STATUS InstallBoardImageProvider(const std::vector<uint8_t> &Pack, EFI_HANDLE *Handle) {
  ProviderState &S = State();
  if (S.handle != nullptr) return EFI_ALREADY_STARTED;
  if (!ImagePackIsSound(Pack.data(), Pack.size())) return EFI_INVALID_PARAMETER;
  S.pack = Pack;
  // Every slot gets the refusing function first; the four real entries then overwrite theirs, so
  // this loop has to come before them.
  for (VOID *&Entry : S.protocol.Entry) Entry = reinterpret_cast<VOID *>(&Unsupported);
  S.protocol.Entry[16] = reinterpret_cast<VOID *>(&HoldImageSet);
  S.protocol.Entry[17] = reinterpret_cast<VOID *>(&GetImage);
  S.protocol.Entry[18] = reinterpret_cast<VOID *>(&ReleaseImageSet);
  S.protocol.Entry[19] = reinterpret_cast<VOID *>(&GetIndexedImage);
  // A null handle asks the core to create a new one.
  EFI_HANDLE NewHandle = nullptr;
  EFI_GUID Guid = kImageProviderProtocolGuid;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&NewHandle, &Guid, EFI_NATIVE_INTERFACE, &S.protocol);
  if (EFI_ERROR(Status)) {
    // Drops the copied pack, so a failed installation leaves the state as if nothing was tried.
    S = ProviderState{};
    return Status;
  }
  S.handle = NewHandle;
  *Handle = NewHandle;
  return EFI_SUCCESS;
}

// Takes the first pack found, in the order of the volume handles, and leaves its validation to
// InstallBoardImageProvider.
EFI_STATUS InstallBoardImageProviderFromVolumes(EFI_HANDLE *Handle) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles))) {
    return EFI_NOT_FOUND;
  }
  std::vector<uint8_t> Pack;
  for (UINTN Index = 0; Index < Count && Pack.empty(); Index++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiFirmwareVolume2ProtocolGuid,
                                      reinterpret_cast<VOID **>(&Volume)))) {
      continue;
    }
    EFI_GUID File = kDriverFileGuid;
    for (UINTN Instance = 0; Instance < 64; Instance++) {
      // A null buffer makes ReadSection allocate one from pool, so the pointer must be null again
      // for each instance and the buffer freed afterwards.
      VOID *Section = nullptr;
      UINTN Size = 0;
      UINT32 Authentication = 0;
      if (EFI_ERROR(Volume->ReadSection(Volume, &File, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Section, &Size,
                                        &Authentication))) {
        break;
      }
      const uint8_t *Bytes = static_cast<const uint8_t *>(Section);
      // The section starts with its 16-byte subtype GUID, so 64 bytes of section give a 48-byte
      // pack. A section with nothing behind the GUID is passed over.
      if (Size > sizeof(EFI_GUID) && std::memcmp(Bytes, &kImagePackSectionGuid, sizeof(EFI_GUID)) == 0) {
        Pack.assign(Bytes + sizeof(EFI_GUID), Bytes + Size);
      }
      FreePool(Section);
      if (!Pack.empty()) break;
    }
  }
  FreePool(Handles);
  if (Pack.empty()) return EFI_NOT_FOUND;
  return InstallBoardImageProvider(Pack, Handle);
}

// A null or foreign handle is ignored. Resetting the state also forgets the held sets and ends the
// life of the image pointers handed out.
void UninstallBoardImageProvider(EFI_HANDLE Handle) {
  ProviderState &S = State();
  if (Handle == nullptr || Handle != S.handle) return;
  EFI_GUID Guid = kImageProviderProtocolGuid;
  (void)gBS->UninstallProtocolInterface(Handle, &Guid, &S.protocol);  // Installed by this provider.
  S = ProviderState{};
}

size_t HeldImageSetCount() { return State().held.size(); }

}  // namespace host::images
