// Configuration routing of the emulated HII database: the configuration-string syntax
// (ConfigHdr, OFFSET/WIDTH/VALUE elements, name/value elements, ALTCFG), the block conversions and
// the dispatch of requests to the EFI_HII_CONFIG_ACCESS_PROTOCOL of the driver that owns a store.
// Configuration strings come from callers: every malformed one is refused with
// EFI_INVALID_PARAMETER and Progress at the fault.
#include <cstring>

#include "host/hii/HiiConfigString.h"
#include "host/hii/HiiInternal.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"

namespace host::hii {

namespace {

// One variable store declared in a FORMS package.
struct Varstore {
  UINT8 opcode = 0;
  EFI_GUID guid{};
  std::u16string name;
};

// The stores of the IFR of one FORMS package; the database checked the opcode lengths.
std::vector<Varstore> VarstoresOf(const Package &Pkg) {
  std::vector<Varstore> Stores;
  const UINT8 *Data = Pkg.bytes.data();
  UINTN Size = Pkg.bytes.size();
  UINTN Offset = sizeof(EFI_HII_PACKAGE_HEADER);
  while (Offset + sizeof(EFI_IFR_OP_HEADER) <= Size) {
    UINT8 Op = Data[Offset];
    UINTN Length = Data[Offset + 1] & 0x7F;
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > Size - Offset) {
      break;
    }
    const UINT8 *At = Data + Offset;
    Varstore Store;
    Store.opcode = Op;
    UINTN NameOffset = 0;
    if (Op == EFI_IFR_VARSTORE_OP && Length >= offsetof(EFI_IFR_VARSTORE, Name)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE, Guid), sizeof(EFI_GUID));
      NameOffset = offsetof(EFI_IFR_VARSTORE, Name);
    } else if (Op == EFI_IFR_VARSTORE_EFI_OP && Length >= offsetof(EFI_IFR_VARSTORE_EFI, Name)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE_EFI, Guid), sizeof(EFI_GUID));
      NameOffset = offsetof(EFI_IFR_VARSTORE_EFI, Name);
    } else if (Op == EFI_IFR_VARSTORE_NAME_VALUE_OP && Length >= sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid), sizeof(EFI_GUID));
    } else {
      Offset += Length;
      continue;
    }
    // The ASCII name ends at its terminator or at the end of the opcode.
    for (UINTN Index = NameOffset; NameOffset != 0 && Index < Length && At[Index] != 0; Index++) {
      Store.name.push_back(At[Index]);
    }
    Stores.push_back(std::move(Store));
    Offset += Length;
  }
  return Stores;
}

// The device path of a package list's driver: the one its handle carries now, else the list's
// device path package.
std::vector<UINT8> DevicePathOf(const PackageList &List) {
  VOID *Interface = nullptr;
  if (List.driver != nullptr && gBS != nullptr &&
      !EFI_ERROR(gBS->HandleProtocol(List.driver, &gEfiDevicePathProtocolGuid, &Interface)) &&
      Interface != nullptr) {
    const UINT8 *Path = static_cast<const UINT8 *>(Interface);
    UINTN Size = DevicePathSize(Path, 0x10000);  // Another driver's data: walked with a cap.
    if (Size != 0) {
      return std::vector<UINT8>(Path, Path + Size);
    }
  }
  for (const auto &Pkg : List.packages) {
    if (Pkg->type == EFI_HII_PACKAGE_DEVICE_PATH) {
      return std::vector<UINT8>(Pkg->bytes.begin() + sizeof(EFI_HII_PACKAGE_HEADER), Pkg->bytes.end());
    }
  }
  return {};
}

bool SamePath(const std::vector<UINT8> &A, const std::vector<UINT8> &B) {
  UINTN SizeA = DevicePathSize(A.data(), A.size());
  UINTN SizeB = DevicePathSize(B.data(), B.size());
  return SizeA != 0 && SizeA == SizeB && std::memcmp(A.data(), B.data(), SizeA) == 0;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccessOf(EFI_HANDLE Driver) {
  VOID *Interface = nullptr;
  if (Driver == nullptr || gBS == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Driver, &gEfiHiiConfigAccessProtocolGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
}

// The driver handle that owns the store a ConfigHdr names, or null.
EFI_HANDLE FindOwner(const ConfigHeader &Header) {
  for (const auto &List : State().lists) {
    if (List->driver == nullptr || !SamePath(DevicePathOf(*List), Header.path)) {
      continue;
    }
    for (const auto &Pkg : List->packages) {
      if (Pkg->type != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      for (const Varstore &Store : VarstoresOf(*Pkg)) {
        if (!CompareGuid(&Store.guid, &Header.guid)) {
          continue;
        }
        if (Store.opcode == EFI_IFR_VARSTORE_NAME_VALUE_OP || Store.name == Header.name) {
          return List->driver;
        }
      }
    }
  }
  return nullptr;
}

enum class Direction { kExtract, kRoute };

// Sends each ConfigRequest (or ConfigResp) of a multi string to its owner.
EFI_STATUS Dispatch(Direction Way, const EFI_STRING Text, EFI_STRING *Progress,
                    EFI_STRING *Results) {
  std::u16string All(Text);
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!SplitMultiConfig(All, Sections, Fault)) {
    *Progress = Text + Fault;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Joined;
  for (const ConfigSection &Section : Sections) {
    EFI_HANDLE Owner = FindOwner(Section.header);
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf(Owner);
    if (Access == nullptr) {
      *Progress = Text + Section.start;
      return EFI_NOT_FOUND;
    }
    std::u16string Piece = All.substr(Section.start, Section.end - Section.start);
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING DriverResults = nullptr;
    EFI_STATUS Status = Way == Direction::kExtract
                            ? Access->ExtractConfig(Access, Piece.data(), &DriverProgress, &DriverResults)
                            : Access->RouteConfig(Access, Piece.data(), &DriverProgress);
    if (EFI_ERROR(Status)) {
      FreePoolAndClear(&DriverResults);
      UINTN Into = 0;
      if (DriverProgress >= Piece.data() && DriverProgress <= Piece.data() + Piece.size()) {
        Into = static_cast<UINTN>(DriverProgress - Piece.data());
      }
      *Progress = Text + Section.start + Into;
      return Status;
    }
    if (DriverResults != nullptr) {
      if (!Joined.empty()) {
        Joined += u'&';
      }
      Joined += DriverResults;
      FreePoolAndClear(&DriverResults);
    }
  }
  *Progress = Text + All.size();
  if (Results != nullptr) {
    *Results = PoolString(Joined);
    if (*Results == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

bool IsOurs(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This) { return This == &gHostHiiConfigRouting; }

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                const EFI_STRING Request, EFI_STRING *Progress,
                                EFI_STRING *Results) {
  if (!IsOurs(This) || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = Request;
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dispatch(Direction::kExtract, Request, Progress, Results);
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                              const EFI_STRING Configuration, EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dispatch(Direction::kRoute, Configuration, Progress, nullptr);
}

EFI_STATUS EFIAPI ExportConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  if (!IsOurs(This) || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  std::u16string Joined;
  bool Any = false;
  std::vector<std::u16string> Done;
  // Snapshot first: the drivers run while the walk goes on.
  struct Target {
    EFI_HANDLE driver;
    std::u16string header;
  };
  std::vector<Target> Targets;
  for (const auto &List : State().lists) {
    if (List->driver == nullptr) {
      continue;
    }
    std::vector<UINT8> Path = DevicePathOf(*List);
    for (const auto &Pkg : List->packages) {
      if (Pkg->type != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      for (const Varstore &Store : VarstoresOf(*Pkg)) {
        std::u16string Header = BuildConfigHeader(Store.guid, Store.name, Path);
        bool Seen = false;
        for (const auto &Earlier : Done) {
          Seen = Seen || Earlier == Header;
        }
        if (!Seen) {
          Done.push_back(Header);
          Targets.push_back({List->driver, Header});
        }
      }
    }
  }
  for (Target &T : Targets) {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf(T.driver);
    if (Access == nullptr) {
      continue;
    }
    EFI_STRING Progress = nullptr;
    EFI_STRING DriverResults = nullptr;
    EFI_STATUS Status = Access->ExtractConfig(Access, T.header.data(), &Progress, &DriverResults);
    if (!EFI_ERROR(Status) && DriverResults != nullptr) {
      if (!Joined.empty()) {
        Joined += u'&';
      }
      Joined += DriverResults;
      Any = true;
    }
    FreePoolAndClear(&DriverResults);
  }
  if (!Any) {
    return EFI_NOT_FOUND;
  }
  *Results = PoolString(Joined);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                const EFI_STRING ConfigRequest, const UINT8 *Block,
                                const UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigRequest;
  if (ConfigRequest == nullptr || Block == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Config = nullptr;
  std::u16string Request(ConfigRequest);
  std::u16string Out;
  UINTN Fault = 0;
  EFI_STATUS Status = BlockToConfigString(Request, Block, BlockSize, Out, Fault);
  if (EFI_ERROR(Status)) {
    *Progress = ConfigRequest + Fault;
    return Status;
  }
  *Config = PoolString(Out);
  if (*Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = ConfigRequest + Request.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                const EFI_STRING ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigResp;
  if (ConfigResp == nullptr || BlockSize == nullptr || (Block == nullptr && *BlockSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Response(ConfigResp);
  std::vector<BlockElement> Elements;
  UINTN Fault = 0;
  UINTN End = 0;
  if (!ParseBlockResponse(Response, Elements, Fault, End)) {
    *Progress = ConfigResp + Fault;
    return EFI_INVALID_PARAMETER;
  }
  if (End != Response.size()) {
    // A second <ConfigResp> follows: one block holds the elements of one store only.
    *Progress = ConfigResp + End;
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = 0;
  for (const BlockElement &Element : Elements) {
    Needed = std::max<UINTN>(Needed, Element.offset + Element.bytes.size());
  }
  if (Needed > *BlockSize) {
    *BlockSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (const BlockElement &Element : Elements) {
    std::memcpy(Block + Element.offset, Element.bytes.data(), Element.bytes.size());
  }
  *Progress = ConfigResp + End;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                               const EFI_STRING ConfigResp, const EFI_GUID *Guid,
                               const EFI_STRING Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                               const UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (!IsOurs(This) || ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *AltCfgResp = nullptr;
  std::u16string All(ConfigResp);
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!SplitMultiConfig(All, Sections, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<UINT8> Path;
  if (DevicePath != nullptr) {
    // The caller's device path: walk it with a cap.
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(DevicePath);
    UINTN Size = DevicePathSize(Bytes, 0x10000);
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Path.assign(Bytes, Bytes + Size);
  }
  for (const ConfigSection &Section : Sections) {
    const ConfigHeader &Header = Section.header;
    if ((Guid != nullptr && !CompareGuid(Guid, &Header.guid)) ||
        (Name != nullptr && Header.name != std::u16string(Name)) ||
        (DevicePath != nullptr && !SamePath(Path, Header.path)) ||
        (AltCfgId == nullptr) != !Section.hasAltCfg ||
        (AltCfgId != nullptr && *AltCfgId != Section.altCfg)) {
      continue;
    }
    std::u16string Out = All.substr(Section.start, Section.headerEnd - Section.start) +
                         All.substr(Section.bodyStart, Section.end - Section.bodyStart);
    *AltCfgResp = PoolString(Out);
    return *AltCfgResp == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL gHostHiiConfigRouting = {
    ExtractConfig, ExportConfig, RouteConfig, BlockToConfig, ConfigToBlock, GetAltConfig,
};

}  // namespace host::hii
