// The HII database protocol of the emulated board: package lists, their validation, export,
// package notifications and keyboard layouts.
#include <algorithm>
#include <cstring>

#include "host/core/HostCore.h"
#include "host/hii/HiiInternal.h"
#include "host/hii/HostHii.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::hii {

namespace {

// Keeps the package lists of the emulated board in one state object, created on first use, and
// answers the HII database protocol from it. A caller's list passes through ParsePackageList and
// ParsePackage before it is stored, and the export and keyboard code then walk the stored bytes
// relying on those checks. A handle is the address of a stored list, which FindList compares with
// the live ones. NotifyPackage calls out to registered functions that may re-enter the protocol,
// so its callers iterate over copies and look the list up again. StartHiiDatabase resets the
// state, loads the built-in font and installs the protocols.
HiiState *sState = nullptr;

// The first four bytes form one little-endian word: length in the low 24 bits, type in the top
// byte. The bytes 14 00 00 02 give length 0x14 here and type 2 from PackageType, which reads byte
// 3 directly.
UINT32 PackageLength(const UINT8 *Data) { return ReadAt<UINT32>(Data, 0) & 0xFFFFFF; }
UINT8 PackageType(const UINT8 *Data) { return Data[3]; }

// The caller has checked that Size is at least a package header.
bool ValidateForms(const UINT8 *Data, UINTN Size) {
  // Walks the opcodes by their own lengths up to the end of the package. What an opcode means is
  // not checked, and a package with nothing after its header passes.
  UINTN Offset = sizeof(EFI_HII_PACKAGE_HEADER);
  while (Offset < Size) {
    if (Size - Offset < sizeof(EFI_IFR_OP_HEADER)) {
      return false;
    }
    // Bit 7 of this byte is the opcode's scope flag, so it is masked off: 0x8E means a length of
    // 14.
    UINTN Length = Data[Offset + 1] & 0x7F;
    // A length of 0 would keep the loop in place for good, and one above the remainder would let
    // an opcode that runs past the package be accepted.
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > Size - Offset) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

// Start must not exceed Size, because Size - Offset is unsigned. The one way to succeed is to meet
// an end node: a path that runs out of bytes first is refused, and bytes after the end node are
// not looked at.
bool ValidateDevicePath(const UINT8 *Data, UINTN Size, UINTN Start) {
  UINTN Offset = Start;
  while (true) {
    if (Size - Offset < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return false;
    }
    UINTN Length = ReadAt<UINT16>(Data, Offset + 2);
    // The lower bound keeps the walk moving. The upper bound keeps Offset at or below Size,
    // without which the subtraction at the top of the loop would wrap.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return false;
    }
    if (Data[Offset] == END_DEVICE_PATH_TYPE && Data[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return true;
    }
    Offset += Length;
  }
}

bool ValidateSimpleFont(const UINT8 *Data, UINTN Size) {
  if (Size < sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) {
    return false;
  }
  // Both counts are 16 bits wide and are widened to UINTN here, so the products and the sum below
  // cannot wrap. Bytes left over after the glyphs are accepted.
  UINTN Narrow = ReadAt<UINT16>(Data, 4);
  UINTN Wide = ReadAt<UINT16>(Data, 6);
  return sizeof(EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + Narrow * sizeof(EFI_NARROW_GLYPH) +
             Wide * sizeof(EFI_WIDE_GLYPH) <=
         Size;
}

bool ValidateFont(const UINT8 *Data, UINTN Size) {
  if (Size < sizeof(EFI_HII_FONT_PACKAGE_HDR)) {
    return false;
  }
  UINT32 HdrSize = ReadAt<UINT32>(Data, 4);
  UINT32 GlyphBlockOffset = ReadAt<UINT32>(Data, 8);
  // The parts must be in order: fixed header, family name, glyph blocks. HdrSize may exceed the
  // structure because the name continues past it. The glyph blocks themselves are not walked here.
  if (HdrSize < sizeof(EFI_HII_FONT_PACKAGE_HDR) || HdrSize > Size || GlyphBlockOffset < HdrSize ||
      GlyphBlockOffset > Size) {
    return false;
  }
  // The family name must end inside the header.
  for (UINTN Offset = offsetof(EFI_HII_FONT_PACKAGE_HDR, FontFamily); Offset + 2 <= HdrSize;
       Offset += 2) {
    if (ReadAt<UINT16>(Data, Offset) == 0) {
      return true;
    }
  }
  // No zero character was found before HdrSize, so a reader of the name would run on into the
  // glyph data.
  return false;
}

bool ValidateImages(const UINT8 *Data, UINTN Size) {
  if (Size < sizeof(EFI_HII_IMAGE_PACKAGE_HDR)) {
    return false;
  }
  UINT32 ImageInfo = ReadAt<UINT32>(Data, 4);
  UINT32 PaletteInfo = ReadAt<UINT32>(Data, 8);
  // An offset of 0 means the package has no such block. Any other offset must point behind the
  // header and at least one byte before the end.
  auto InRange = [Size](UINT32 Offset) {
    return Offset == 0 || (Offset >= sizeof(EFI_HII_IMAGE_PACKAGE_HDR) && Offset < Size);
  };
  return InRange(ImageInfo) && InRange(PaletteInfo);
}

// AllLayouts later walks the same layouts without bounds checks, so whatever it relies on (the
// count, and each length) must be established here.
bool ValidateKeyboard(const UINT8 *Data, UINTN Size) {
  if (Size < sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR)) {
    return false;
  }
  UINTN Count = ReadAt<UINT16>(Data, 4);
  UINTN Offset = sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR);
  for (UINTN Index = 0; Index < Count; Index++) {
    // Offset stays at or below Size, since each Length is checked against the remainder before it
    // is added. The subtraction therefore cannot wrap, even for a package that is just the header
    // with a nonzero count.
    if (Size - Offset < sizeof(EFI_HII_KEYBOARD_LAYOUT)) {
      return false;
    }
    UINTN Length = ReadAt<UINT16>(Data, Offset);
    UINTN Descriptors = Data[Offset + offsetof(EFI_HII_KEYBOARD_LAYOUT, DescriptorCount)];
    UINT32 StringOffset =
        ReadAt<UINT32>(Data, Offset + offsetof(EFI_HII_KEYBOARD_LAYOUT, LayoutDescriptorStringOffset));
    // The layout must fit in the package, its key descriptors must fit in the layout, and the
    // description strings must start no later than the layout's end.
    if (Length < sizeof(EFI_HII_KEYBOARD_LAYOUT) || Length > Size - Offset ||
        sizeof(EFI_HII_KEYBOARD_LAYOUT) + Descriptors * sizeof(EFI_KEY_DESCRIPTOR) > Length ||
        StringOffset > Length) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

// Checks one package of a list from outside and decodes what the database keeps decoded.
bool ParsePackage(const UINT8 *Data, UINTN Size, Package &Out) {
  // Out is filled before the checks run, so after a false result it holds unchecked bytes and must
  // be dropped, as ParsePackageList does.
  Out.type = PackageType(Data);
  Out.bytes.assign(Data, Data + Size);
  switch (Out.type) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      return Size >= sizeof(EFI_HII_GUID_PACKAGE_HDR);
    case EFI_HII_PACKAGE_FORMS:
      return ValidateForms(Data, Size);
    case EFI_HII_PACKAGE_STRINGS:
      // Strings are the one type kept in decoded form as well; the raw bytes stay in Out.bytes for
      // export and notifications.
      Out.strings = std::make_unique<StringPackage>();
      return ParseStringPackage(Data, Size, *Out.strings);
    case EFI_HII_PACKAGE_FONTS:
      return ValidateFont(Data, Size);
    case EFI_HII_PACKAGE_IMAGES:
      return ValidateImages(Data, Size);
    case EFI_HII_PACKAGE_SIMPLE_FONTS:
      return ValidateSimpleFont(Data, Size);
    case EFI_HII_PACKAGE_DEVICE_PATH:
      return ValidateDevicePath(Data, Size, sizeof(EFI_HII_PACKAGE_HEADER));
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
      return ValidateKeyboard(Data, Size);
    case EFI_HII_PACKAGE_ANIMATIONS:
      return true;
    default:
      // System-defined packages are kept as they are; reserved types are refused.
      return Out.type >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN;
  }
}

/**
  Splits a package list from outside into checked packages. Its PackageLength bounds the walk;
  the END package, when present, ends it.

  @retval EFI_SUCCESS            Packages holds the packages (END not included).
  @retval EFI_INVALID_PARAMETER  A length or a package is malformed.
**/
EFI_STATUS ParsePackageList(const EFI_HII_PACKAGE_LIST_HEADER *List,
                            std::vector<std::shared_ptr<Package>> &Packages) {
  // Packages is appended to as the walk proceeds, so on an error it may already hold the packages
  // before the bad one. Callers pass a vector that is not yet part of the database and discard it
  // on failure.
  const UINT8 *Data = reinterpret_cast<const UINT8 *>(List);
  UINTN Size = List->PackageLength;
  // PackageLength counts the list header too. A list whose length is exactly the header's is valid
  // and yields no packages.
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset < Size) {
    if (Size - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Length = PackageLength(Data + Offset);
    // This runs before the END test, so an END package with a malformed length is refused as well.
    // The lower bound also gives ParsePackage the full package header it reads.
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Size - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (PackageType(Data + Offset) == EFI_HII_PACKAGE_END) {
      break;
    }
    auto Pkg = std::make_shared<Package>();
    if (!ParsePackage(Data + Offset, Length, *Pkg)) {
      return EFI_INVALID_PARAMETER;
    }
    Packages.push_back(std::move(Pkg));
    Offset += Length;
  }
  return EFI_SUCCESS;
}

bool IsOurs(const EFI_HII_DATABASE_PROTOCOL *This) { return This == &gHostHiiDatabase; }

// Tells whether a registration wants this event. The alive test matters because NotifyPackage
// works on a copied list, which can still hold an entry that an earlier callback unregistered.
bool NotificationMatches(const Notification &Entry, const Package &Pkg,
                         EFI_HII_DATABASE_NOTIFY_TYPE Kind) {
  if (!Entry.alive || (Entry.kinds & Kind) == 0) {
    return false;
  }
  if (Entry.packageType == EFI_HII_PACKAGE_TYPE_ALL) {
    return true;
  }
  if (Entry.packageType != Pkg.type) {
    return false;
  }
  // For GUID packages the type alone is not enough: the registration names one GUID, and a package
  // with another GUID does not match.
  return Pkg.type != EFI_HII_PACKAGE_TYPE_GUID || CompareGuid(&Entry.packageGuid, Pkg.Guid());
}

// The device path of a driver handle as a device path package, when it has one.
std::shared_ptr<Package> DevicePathPackage(EFI_HANDLE DriverHandle) {
  // Without boot services no protocol can be looked up. The built-in font list is registered with
  // no driver handle and so gets no device path package.
  if (DriverHandle == nullptr || gBS == nullptr) {
    return nullptr;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(DriverHandle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return nullptr;
  }
  // The device path is another driver's data: walk it with a cap.
  const UINT8 *Path = static_cast<const UINT8 *>(Interface);
  UINTN Size = 0;
  // The interface carries no total size, so a path without an end node would otherwise be followed
  // without limit. At the cap the path is dropped and the list simply goes without the package.
  constexpr UINTN kMaxPath = 0x10000;
  while (Size + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= kMaxPath) {
    UINTN Length = ReadAt<UINT16>(Path, Size + 2);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return nullptr;
    }
    bool End = Path[Size] == END_DEVICE_PATH_TYPE && Path[Size + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Size += Length;
    if (End) {
      auto Pkg = std::make_shared<Package>();
      Pkg->type = EFI_HII_PACKAGE_DEVICE_PATH;
      Pkg->bytes.resize(sizeof(EFI_HII_PACKAGE_HEADER) + Size);
      // Builds the header word that PackageLength and PackageType take apart. A path of 16 bytes
      // gives a package of 20 bytes and, with type 8, the word 0x08000014. The cap plus one last
      // 16-bit node length keeps the size well within 24 bits.
      UINT32 Header = static_cast<UINT32>(Pkg->bytes.size()) | (static_cast<UINT32>(EFI_HII_PACKAGE_DEVICE_PATH) << 24);
      std::memcpy(Pkg->bytes.data(), &Header, 4);
      std::memcpy(Pkg->bytes.data() + 4, Path, Size);
      return Pkg;
    }
  }
  return nullptr;
}

std::vector<UINT8> ExportList(const PackageList &List) {
  // Room for the list header comes first and is filled in last, because its length field is the
  // final size, END package included.
  std::vector<UINT8> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const auto &Pkg : List.packages) {
    Out.insert(Out.end(), Pkg->bytes.begin(), Pkg->bytes.end());
  }
  // Stored lists hold no END package, since ParsePackageList stops before it, so each export adds
  // one. A list without packages exports as its header plus these 4 bytes.
  UINT32 End = sizeof(EFI_HII_PACKAGE_HEADER) | (static_cast<UINT32>(EFI_HII_PACKAGE_END) << 24);
  Out.insert(Out.end(), reinterpret_cast<UINT8 *>(&End), reinterpret_cast<UINT8 *>(&End) + 4);
  EFI_HII_PACKAGE_LIST_HEADER Header{List.guid, static_cast<UINT32>(Out.size())};
  std::memcpy(Out.data(), &Header, sizeof(Header));
  return Out;
}

//
// Keyboard layouts: every layout of every keyboard package, in database order.
//
struct LayoutRef {
  // Points into the bytes of a stored package. It becomes invalid once that package is freed or
  // its bytes change, so use it before anything that may alter the database.
  const UINT8 *data;
  UINT16 length;
};

std::vector<LayoutRef> AllLayouts() {
  std::vector<LayoutRef> Layouts;
  for (const auto &List : State().lists) {
    for (const auto &Pkg : List->packages) {
      if (Pkg->type != EFI_HII_PACKAGE_KEYBOARD_LAYOUT) {
        continue;
      }
      const UINT8 *Data = Pkg->bytes.data();
      UINTN Count = ReadAt<UINT16>(Data, 4);
      UINTN Offset = sizeof(EFI_HII_KEYBOARD_PACKAGE_HDR);
      for (UINTN Index = 0; Index < Count; Index++) {
        // No bounds check is needed here: ValidateKeyboard has walked the same count and lengths
        // before the package was stored.
        UINT16 Length = ReadAt<UINT16>(Data, Offset);
        Layouts.push_back({Data + Offset, Length});
        Offset += Length;
      }
    }
  }
  return Layouts;
}

// Returns the first layout with this GUID in database order, so a later duplicate is hidden.
// Length is written on success and left alone when nothing matches. The result points into package
// bytes, not into the temporary vector.
const UINT8 *FindLayout(const EFI_GUID &Guid, UINT16 *Length) {
  for (const LayoutRef &Layout : AllLayouts()) {
    if (std::memcmp(Layout.data + offsetof(EFI_HII_KEYBOARD_LAYOUT, Guid), &Guid, sizeof(Guid)) ==
        0) {
      *Length = Layout.length;
      return Layout.data;
    }
  }
  return nullptr;
}

// A notify-signal event must have a notify function. SetKeyboardLayout uses its event just to
// signal the group, so there is nothing to do here.
VOID EFIAPI IgnoreEvent(EFI_EVENT Event, VOID *Context) {}

//
// The protocol's slots.
//
EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                 const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                 EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (!IsOurs(This) || PackageList == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto List = std::make_unique<hii::PackageList>();
  // Parsing goes into a list the database does not know yet, so a malformed input leaves no trace.
  EFI_STATUS Status = ParsePackageList(PackageList, List->packages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (const auto &Existing : State().lists) {
    // The GUID identifies a list, so adding a second one with the same GUID is refused; changing
    // an existing list is the job of UpdatePackageList.
    if (CompareGuid(&Existing->guid, &PackageList->PackageListGuid)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  List->signature = kPackageListSignature;
  List->guid = PackageList->PackageListGuid;
  List->driver = DriverHandle;
  bool HasDevicePath = std::any_of(List->packages.begin(), List->packages.end(), [](const auto &P) {
    return P->type == EFI_HII_PACKAGE_DEVICE_PATH;
  });
  // A device path supplied by the caller takes precedence. The added package is then treated like
  // the others: it is exported and reported to notifications.
  if (!HasDevicePath) {
    if (auto Pkg = DevicePathPackage(DriverHandle)) {
      List->packages.push_back(std::move(Pkg));
    }
  }
  hii::PackageList *Raw = List.get();
  // Callbacks may add or remove packages of this list, which would invalidate iterators into it.
  // The copied shared pointers keep both the sequence and the packages alive.
  std::vector<std::shared_ptr<Package>> Added = Raw->packages;
  State().lists.push_back(std::move(List));
  *Handle = Raw;
  for (const auto &Pkg : Added) {
    // An earlier callback may have removed the new list; the rest of its packages are then not
    // reported as new.
    if (FindList(Raw) == nullptr) {
      break;
    }
    NotifyPackage(Raw, Pkg, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  if (!IsOurs(This)) {
    return EFI_INVALID_PARAMETER;
  }
  PackageList *List = FindList(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Removal is reported first and carried out afterwards, so a callback can still use the handle
  // and read the list. The copy keeps the loop valid if a callback changes the packages.
  std::vector<std::shared_ptr<Package>> Packages = List->packages;
  for (const auto &Pkg : Packages) {
    if (FindList(Handle) == nullptr) {
      return EFI_SUCCESS;  // A notification removed the list already.
    }
    NotifyPackage(List, Pkg, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  }
  auto &Lists = State().lists;
  for (auto It = Lists.begin(); It != Lists.end(); ++It) {
    if (It->get() == Handle) {
      (*It)->signature = 0;
      Lists.erase(It);
      break;
    }
  }
  // Otherwise HiiBuiltInFontHandle would go on returning the address of a freed list.
  if (State().builtInFont == Handle) {
    State().builtInFont = nullptr;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UpdatePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                    const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (!IsOurs(This) || PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindList(Handle) == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The whole input is parsed before the first change, so a malformed package leaves the list as
  // it was. The GUID in the input is not used: the list keeps its own.
  std::vector<std::shared_ptr<Package>> NewPackages;
  EFI_STATUS Status = ParsePackageList(PackageList, NewPackages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Types whose old packages are already gone. Without it, the second new package of a type would
  // remove the first. A list with strings A and B and font F, updated with strings C and D, ends
  // with F, C and D.
  std::vector<UINT8> Replaced;
  for (const auto &NewPkg : NewPackages) {
    if (std::find(Replaced.begin(), Replaced.end(), NewPkg->type) == Replaced.end()) {
      Replaced.push_back(NewPkg->type);
      // Every package of this type goes first, each reported before it leaves.
      while (true) {
        hii::PackageList *List = FindList(Handle);
        if (List == nullptr) {
          return EFI_SUCCESS;
        }
        // Searched afresh on each round, because the callback and the erase below both invalidate
        // iterators into packages.
        auto Old = std::find_if(List->packages.begin(), List->packages.end(),
                                [&](const auto &P) { return P->type == NewPkg->type; });
        if (Old == List->packages.end()) {
          break;
        }
        // Holds the package through its own notification, even if the callback takes it out of the
        // list.
        std::shared_ptr<Package> Leaving = *Old;
        NotifyPackage(List, Leaving, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
        List = FindList(Handle);
        if (List == nullptr) {
          return EFI_SUCCESS;
        }
        // Found by pointer, not by the old position: the callback may have moved the package or
        // removed it already, in which case there is nothing to erase.
        auto Again = std::find(List->packages.begin(), List->packages.end(), Leaving);
        if (Again != List->packages.end()) {
          List->packages.erase(Again);
        }
      }
    }
    hii::PackageList *List = FindList(Handle);
    if (List == nullptr) {
      return EFI_SUCCESS;
    }
    // The package joins the list before it is reported, so the callback already sees it there.
    // Removal works the other way round.
    List->packages.push_back(NewPkg);
    NotifyPackage(List, NewPkg, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ListPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                   const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                   EFI_HII_HANDLE *Handle) {
  if (!IsOurs(This) || HandleBufferLength == nullptr ||
      (*HandleBufferLength != 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A GUID must be given for GUID packages and must be null for other types, including the request
  // for all types.
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &List : State().lists) {
    // A request for all types matches each list at once, even one without packages. For other
    // types a single matching package is enough, and the list is entered once.
    bool Match = PackageType == EFI_HII_PACKAGE_TYPE_ALL;
    for (const auto &Pkg : List->packages) {
      if (Match) {
        break;
      }
      Match = Pkg->type == PackageType &&
              (PackageType != EFI_HII_PACKAGE_TYPE_GUID || CompareGuid(Pkg->Guid(), PackageGuid));
    }
    if (Match) {
      Found.push_back(List.get());
    }
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  // Supports the usual two calls: the first with length 0 learns the size in bytes, the second
  // fetches the handles. With 8-byte handles, three matches need 24. Found is not empty here, so a
  // null Handle always ends in this branch.
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ExportPackageLists(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
                                     UINTN *BufferSize, EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (!IsOurs(This) || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A null handle exports all lists one after another, each with its own header and END package,
  // so a reader steps through them by PackageLength.
  std::vector<PackageList *> Lists;
  if (Handle != nullptr) {
    PackageList *List = FindList(Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Lists.push_back(List);
  } else {
    for (const auto &List : State().lists) {
      Lists.push_back(List.get());
    }
  }
  std::vector<UINT8> Out;
  for (PackageList *List : Lists) {
    std::vector<UINT8> One = ExportList(*List);
    Out.insert(Out.end(), One.begin(), One.end());
  }
  // Returns before any notification, so a call that just asks for the size is not reported as an
  // export.
  if (*BufferSize < Out.size()) {
    *BufferSize = Out.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Out.data(), Out.size());
  *BufferSize = Out.size();
  for (PackageList *List : Lists) {
    // An earlier callback may have removed this list. FindList compares addresses without
    // following them, so an outdated pointer can be tested here.
    if (FindList(List) == nullptr) {
      continue;
    }
    std::vector<std::shared_ptr<Package>> Packages = List->packages;
    for (const auto &Pkg : Packages) {
      if (FindList(List) == nullptr) {
        break;
      }
      NotifyPackage(List, Pkg, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RegisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                        const EFI_GUID *PackageGuid,
                                        EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                        EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                        EFI_HANDLE *NotifyHandle) {
  constexpr EFI_HII_DATABASE_NOTIFY_TYPE kKnownKinds =
      EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
      EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;
  // NotifyType is a bit mask: at least one known kind must be set and no unknown bit. The GUID
  // rule is the same as in ListPackageLists.
  if (!IsOurs(This) || PackageNotifyFn == nullptr || NotifyHandle == nullptr || NotifyType == 0 ||
      (NotifyType & ~kKnownKinds) != 0 ||
      (PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Entry = std::make_shared<Notification>();
  Entry->signature = kNotificationSignature;
  Entry->packageType = PackageType;
  if (PackageGuid != nullptr) {
    Entry->packageGuid = *PackageGuid;
  }
  Entry->function = PackageNotifyFn;
  Entry->kinds = NotifyType;
  // The caller's handle is the address of this entry. Shared ownership lets a running
  // NotifyPackage keep the entry after it has been unregistered.
  State().notifications.push_back(Entry);
  *NotifyHandle = Entry.get();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UnregisterPackageNotify(const EFI_HII_DATABASE_PROTOCOL *This,
                                          EFI_HANDLE NotificationHandle) {
  if (!IsOurs(This) || NotificationHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto &Entries = State().notifications;
  for (auto It = Entries.begin(); It != Entries.end(); ++It) {
    // The handle is compared as an address and not followed, so an unknown value gives
    // EFI_NOT_FOUND. Before the entry is erased, alive is cleared so that a notification round in
    // progress skips it.
    if (It->get() == NotificationHandle) {
      (*It)->alive = false;
      (*It)->signature = 0;
      Entries.erase(It);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *This,
                                      UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer) {
  if (!IsOurs(This) || KeyGuidBufferLength == nullptr ||
      (*KeyGuidBufferLength != 0 && KeyGuidBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<LayoutRef> Layouts = AllLayouts();
  if (Layouts.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Layouts.size() * sizeof(EFI_GUID);
  // The protocol passes the byte length in 16 bits. 4095 layouts need 65520 bytes and fit; 4096
  // need 65536, which would be cut to 0.
  if (Needed > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (*KeyGuidBufferLength < Needed) {
    *KeyGuidBufferLength = static_cast<UINT16>(Needed);
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Layouts.size(); Index++) {
    std::memcpy(&KeyGuidBuffer[Index], Layouts[Index].data + offsetof(EFI_HII_KEYBOARD_LAYOUT, Guid),
                sizeof(EFI_GUID));
  }
  *KeyGuidBufferLength = static_cast<UINT16>(Needed);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid,
                                    UINT16 *KeyboardLayoutLength,
                                    EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  if (!IsOurs(This) || KeyboardLayoutLength == nullptr ||
      (*KeyboardLayoutLength != 0 && KeyboardLayout == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A null KeyGuid asks for the current layout, and there is none until SetKeyboardLayout has
  // succeeded.
  if (KeyGuid == nullptr && !State().hasKeyboardLayout) {
    return EFI_NOT_FOUND;
  }
  UINT16 Length = 0;
  const UINT8 *Layout = FindLayout(KeyGuid != nullptr ? *KeyGuid : State().keyboardLayout, &Length);
  // Also reached for the current layout when the package that held it has since been removed: just
  // its GUID is remembered, not its data.
  if (Layout == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*KeyboardLayoutLength < Length) {
    *KeyboardLayoutLength = Length;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(KeyboardLayout, Layout, Length);
  *KeyboardLayoutLength = Length;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *This,
                                    const EFI_GUID *KeyGuid) {
  if (!IsOurs(This) || KeyGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Length = 0;
  if (FindLayout(*KeyGuid, &Length) == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Must be worked out before the next line overwrites the old GUID. Setting the same layout again
  // succeeds without signalling anyone.
  bool Changed = !State().hasKeyboardLayout || !CompareGuid(&State().keyboardLayout, KeyGuid);
  State().keyboardLayout = *KeyGuid;
  State().hasKeyboardLayout = true;
  // The new layout is stored before the signal, so a listener that asks for the current one gets
  // it. Failure to create the event does not undo the change or alter the result.
  if (Changed && gBS != nullptr) {
    // Consoles hear of a new layout through the layout event group.
    EFI_EVENT Event = nullptr;
    if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, IgnoreEvent, nullptr,
                                      &gEfiHiiKeyBoardLayoutGuid, &Event))) {
      (void)gBS->SignalEvent(Event);  // An event just made can always be signalled.
      (void)gBS->CloseEvent(Event);   // Ours, made just above.
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetPackageListHandle(const EFI_HII_DATABASE_PROTOCOL *This,
                                       EFI_HII_HANDLE PackageListHandle, EFI_HANDLE *DriverHandle) {
  if (!IsOurs(This) || DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Looking the handle up first means the driver field is read from a live list. The driver may be
  // null, if the list was added without one.
  PackageList *List = FindList(PackageListHandle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;  // Not a package list handle (or one already removed).
  }
  *DriverHandle = List->driver;
  return EFI_SUCCESS;
}

}  // namespace

// Initialised by position: the order must match the members of the protocol structure.
EFI_HII_DATABASE_PROTOCOL gHostHiiDatabase = {
    NewPackageList,      RemovePackageList,       UpdatePackageList,   ListPackageLists,
    ExportPackageLists,  RegisterPackageNotify,   UnregisterPackageNotify, FindKeyboardLayouts,
    GetKeyboardLayout,   SetKeyboardLayout,       GetPackageListHandle,
};

// The pointer refers to this package's own bytes and is valid as long as they are neither changed
// nor freed. Code that calls out in between needs a copy, as NotifyPackage makes.
const EFI_GUID *Package::Guid() const {
  if (type != EFI_HII_PACKAGE_TYPE_GUID || bytes.size() < sizeof(EFI_HII_GUID_PACKAGE_HDR)) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_GUID *>(bytes.data() + sizeof(EFI_HII_PACKAGE_HEADER));
}

// After ResetState the next call creates an empty state, so a reference taken before a reset must
// not be used after it.
HiiState &State() {
  if (sState == nullptr) {
    sState = new HiiState();
  }
  return *sState;
}

// Compares the handle with the addresses of live lists and does not follow it, so it can be asked
// about a handle whose list is gone. The methods here use it both to check a caller's handle and
// to see whether a list survived a callback.
PackageList *FindList(EFI_HII_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (const auto &List : State().lists) {
    if (List.get() == Handle) {
      return List.get();
    }
  }
  return nullptr;
}

// List may be gone when this returns, so look it up again before using it. Pkg must be a reference
// to a pointer the caller holds itself, not to the element in List->packages, which a callback
// could erase.
void NotifyPackage(PackageList *List, const std::shared_ptr<Package> &Pkg,
                   EFI_HII_DATABASE_NOTIFY_TYPE Kind) {
  // Iterating over a copy lets callbacks register and unregister freely: an entry added during the
  // round is not called in it, and one removed is kept in memory but skipped as not alive.
  std::vector<std::shared_ptr<Notification>> Entries = State().notifications;
  for (const auto &Entry : Entries) {
    if (!NotificationMatches(*Entry, *Pkg, Kind)) {
      continue;
    }
    // The function may change the package (a new string, say): it gets a stable copy.
    std::vector<UINT8> Copy = Pkg->bytes;
    // The GUID is copied for the same reason as the bytes. It stays null for packages of other
    // types, which tells the function that there is none.
    const EFI_GUID *Guid = nullptr;
    EFI_GUID GuidCopy{};
    if (Pkg->Guid() != nullptr) {
      GuidCopy = *Pkg->Guid();
      Guid = &GuidCopy;
    }
    (void)Entry->function(Pkg->type, Guid,
                          reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Copy.data()), List,
                          Kind);  // The database has nothing to do with the function's status.
  }
}

// Frees all lists and registrations, so handles given out earlier become invalid. No removal
// notifications are sent.
void ResetState() {
  delete sState;
  sState = nullptr;
  ResetGlyphIndexes();
}

}  // namespace host::hii

namespace host {

const EFI_GUID kHiiBuiltInFontListGuid = {
    0x5F3C2E61, 0x9D1B, 0x4C7A, {0x8E, 0x21, 0x4B, 0x6F, 0x0D, 0x93, 0xA2, 0x17}};

EFI_STATUS StartHiiDatabase() {
  static bool sResetRegistered = false;
  // The reset hook is registered once per process, however often the database is started.
  if (!sResetRegistered) {
    sResetRegistered = true;
    RegisterStateReset("hii", [] { hii::ResetState(); });
  }
  // Read before the reset below, because the handle lives in the state that the reset deletes.
  EFI_HANDLE Previous = hii::State().protocolHandle;
  if (Previous != nullptr && gBS != nullptr) {
    (void)gBS->UninstallMultipleProtocolInterfaces(
        Previous, &gEfiHiiDatabaseProtocolGuid, &hii::gHostHiiDatabase, &gEfiHiiStringProtocolGuid,
        &hii::gHostHiiString, &gEfiHiiFontProtocolGuid, &hii::gHostHiiFont,
        &gEfiHiiImageProtocolGuid, &hii::gHostHiiImage, &gEfiHiiConfigRoutingProtocolGuid,
        &hii::gHostHiiConfigRouting, nullptr);  // Gone already when the core was rebooted.
  }
  hii::ResetState();
  // Taken after the reset; a reference from before it would point to the deleted state.
  hii::HiiState &State = hii::State();
  const std::vector<UINT8> &Font = hii::BuiltInFontPackageList();
  EFI_HII_HANDLE FontHandle = nullptr;
  // Goes through the protocol's own entry, so the built-in font list gets the same checks as a
  // caller's list.
  EFI_STATUS Status = hii::gHostHiiDatabase.NewPackageList(
      &hii::gHostHiiDatabase, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Font.data()),
      nullptr, &FontHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  State.builtInFont = FontHandle;
  // Checked after the font is loaded: without boot services the call reports EFI_NOT_READY, yet
  // the database already holds the font and can be used through the accessors below.
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  // A null handle makes the install create a new one. It is recorded on success alone, so the next
  // start does not try to uninstall something that was not installed.
  EFI_HANDLE Handle = nullptr;
  Status = gBS->InstallMultipleProtocolInterfaces(
      &Handle, &gEfiHiiDatabaseProtocolGuid, &hii::gHostHiiDatabase, &gEfiHiiStringProtocolGuid,
      &hii::gHostHiiString, &gEfiHiiFontProtocolGuid, &hii::gHostHiiFont,
      &gEfiHiiImageProtocolGuid, &hii::gHostHiiImage, &gEfiHiiConfigRoutingProtocolGuid,
      &hii::gHostHiiConfigRouting, nullptr);
  if (!EFI_ERROR(Status)) {
    State.protocolHandle = Handle;
  }
  return Status;
}

// These accessors return the static protocol tables directly, with no need for the protocols to be
// installed first.
EFI_HII_DATABASE_PROTOCOL *HiiDatabase() { return &hii::gHostHiiDatabase; }
EFI_HII_STRING_PROTOCOL *HiiString() { return &hii::gHostHiiString; }
EFI_HII_FONT_PROTOCOL *HiiFont() { return &hii::gHostHiiFont; }
EFI_HII_IMAGE_PROTOCOL *HiiImage() { return &hii::gHostHiiImage; }
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRouting() { return &hii::gHostHiiConfigRouting; }
// Null until StartHiiDatabase has loaded the font, and again after that list is removed.
EFI_HII_HANDLE HiiBuiltInFontHandle() { return hii::State().builtInFont; }

}  // namespace host
