// The variables UEFI defines under the global variable GUID: the attributes, sizes and contents
// SetVariable accepts for each, the read-only ones, the language pair PlatformLang and Lang kept in
// step, and the board's defaults published at boot. A name the standard does not define is not
// taken under that GUID.
#include <cstring>
#include <string>

#include "host/core/CoreInternal.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"

namespace host::core {

namespace {

constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kRt = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kAt = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr UINTN kAny = ~static_cast<UINTN>(0);

// What the data of a variable must be, besides its size.
enum class Content {
  kAny,          // No rule.
  kArray16,      // A list of 16-bit numbers (BootOrder and the like): an even size.
  kAscii,        // An ASCII text with its terminator within the data (language codes).
  kDevicePath,   // One or more device path instances, the whole data.
  kLoadOption,   // An EFI_LOAD_OPTION (Boot####, Driver####, ...).
  kKeyOption,    // An EFI_KEY_OPTION (Key####).
  kArray128,     // A list of GUID-sized records (SignatureSupport, OsRecoveryOrder).
};

struct GLOBAL_VARIABLE_RULE {
  const char16_t *Name;
  bool Numbered;  // Name then four upper-case hex digits (Boot0001).
  UINT32 Attributes;
  UINTN MinSize;
  UINTN MaxSize;
  bool ReadOnly;  // Published by the firmware; SetVariable answers EFI_WRITE_PROTECTED.
  Content Kind;
};

const GLOBAL_VARIABLE_RULE kRules[] = {
    {u"LangCodes", false, kBs | kRt, 1, kAny, true, Content::kAscii},
    {u"Lang", false, kNv | kBs | kRt, 1, kAny, false, Content::kAscii},
    {u"PlatformLangCodes", false, kBs | kRt, 1, kAny, true, Content::kAscii},
    {u"PlatformLang", false, kNv | kBs | kRt, 1, kAny, false, Content::kAscii},
    {u"Timeout", false, kNv | kBs | kRt, 2, 2, false, Content::kAny},
    {u"ConIn", false, kNv | kBs | kRt, 4, kAny, false, Content::kDevicePath},
    {u"ConOut", false, kNv | kBs | kRt, 4, kAny, false, Content::kDevicePath},
    {u"ErrOut", false, kNv | kBs | kRt, 4, kAny, false, Content::kDevicePath},
    {u"ConInDev", false, kBs | kRt, 4, kAny, true, Content::kDevicePath},
    {u"ConOutDev", false, kBs | kRt, 4, kAny, true, Content::kDevicePath},
    {u"ErrOutDev", false, kBs | kRt, 4, kAny, true, Content::kDevicePath},
    {u"BootOrder", false, kNv | kBs | kRt, 2, kAny, false, Content::kArray16},
    {u"BootNext", false, kNv | kBs | kRt, 2, 2, false, Content::kAny},
    {u"BootCurrent", false, kBs | kRt, 2, 2, false, Content::kAny},
    {u"BootOptionSupport", false, kBs | kRt, 4, 4, true, Content::kAny},
    {u"DriverOrder", false, kNv | kBs | kRt, 2, kAny, false, Content::kArray16},
    {u"SysPrepOrder", false, kNv | kBs | kRt, 2, kAny, false, Content::kArray16},
    {u"HwErrRecSupport", false, kNv | kBs | kRt, 2, 2, false, Content::kAny},
    {u"OsIndications", false, kNv | kBs | kRt, 8, 8, false, Content::kAny},
    {u"OsIndicationsSupported", false, kBs | kRt, 8, 8, true, Content::kAny},
    {u"OsRecoveryOrder", false, kNv | kBs | kRt | kAt, 16, kAny, false, Content::kArray128},
    {u"SignatureSupport", false, kBs | kRt, 16, kAny, true, Content::kArray128},
    {u"SecureBoot", false, kBs | kRt, 1, 1, true, Content::kAny},
    {u"SetupMode", false, kBs | kRt, 1, 1, true, Content::kAny},
    {u"AuditMode", false, kBs | kRt, 1, 1, true, Content::kAny},
    {u"DeployedMode", false, kBs | kRt, 1, 1, true, Content::kAny},
    {u"VendorKeys", false, kBs | kRt, 1, 1, true, Content::kAny},
    {u"PK", false, kNv | kBs | kRt | kAt, 1, kAny, false, Content::kAny},
    {u"KEK", false, kNv | kBs | kRt | kAt, 1, kAny, false, Content::kAny},
    {u"PKDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"KEKDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"dbDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"dbxDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"dbtDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"dbrDefault", false, kBs | kRt, 1, kAny, true, Content::kAny},
    {u"Boot", true, kNv | kBs | kRt, 6, kAny, false, Content::kLoadOption},
    {u"Driver", true, kNv | kBs | kRt, 6, kAny, false, Content::kLoadOption},
    {u"SysPrep", true, kNv | kBs | kRt, 6, kAny, false, Content::kLoadOption},
    {u"Key", true, kNv | kBs | kRt, 12, kAny, false, Content::kKeyOption},
    {u"PlatformRecovery", true, kBs | kRt, 6, kAny, true, Content::kLoadOption},
};

bool IsUpperHex(char16_t C) { return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F'); }

const GLOBAL_VARIABLE_RULE *RuleFor(const std::u16string &Name) {
  for (const GLOBAL_VARIABLE_RULE &Rule : kRules) {
    std::u16string Stem(Rule.Name);
    if (!Rule.Numbered) {
      if (Name == Stem) {
        return &Rule;
      }
      continue;
    }
    if (Name.size() == Stem.size() + 4 && Name.compare(0, Stem.size(), Stem) == 0 &&
        IsUpperHex(Name[Stem.size()]) && IsUpperHex(Name[Stem.size() + 1]) && IsUpperHex(Name[Stem.size() + 2]) &&
        IsUpperHex(Name[Stem.size() + 3])) {
      return &Rule;
    }
  }
  return nullptr;
}

// Device path instances that fill exactly Size bytes, the last one ending the whole path.
bool IsDevicePathData(const UINT8 *Data, UINTN Size) {
  UINTN Offset = 0;
  while (Size - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    UINTN Length = Data[Offset + 2] | (Data[Offset + 3] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Size - Offset) {
      return false;
    }
    bool End = Data[Offset] == END_DEVICE_PATH_TYPE && Data[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Offset += Length;
    if (End) {
      return Offset == Size;
    }
  }
  return false;
}

// EFI_LOAD_OPTION: Attributes (4), FilePathListLength (2), a terminated UCS-2 description, the
// file path list of that length, then optional data.
bool IsLoadOption(const UINT8 *Data, UINTN Size) {
  if (Size < 6) {
    return false;
  }
  UINTN PathLength = Data[4] | (Data[5] << 8);
  UINTN Offset = 6;
  for (;;) {
    if (Size - Offset < 2) {
      return false;
    }
    bool Terminator = Data[Offset] == 0 && Data[Offset + 1] == 0;
    Offset += 2;
    if (Terminator) {
      break;
    }
  }
  if (PathLength < sizeof(EFI_DEVICE_PATH_PROTOCOL) || PathLength > Size - Offset) {
    return false;
  }
  // The list holds one or more paths, each ending in an end-of-entire-path node.
  const UINT8 *Path = Data + Offset;
  UINTN Used = 0;
  while (Used < PathLength) {
    UINTN Start = Used;
    bool Ended = false;
    while (!Ended && PathLength - Used >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      UINTN Length = Path[Used + 2] | (Path[Used + 3] << 8);
      if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > PathLength - Used) {
        return false;
      }
      Ended = Path[Used] == END_DEVICE_PATH_TYPE && Path[Used + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
      Used += Length;
    }
    if (!Ended || Used == Start) {
      return false;
    }
  }
  return true;
}

// EFI_KEY_OPTION: KeyData (4, input-key count in bits 30-31), BootOptionCrc (4), BootOption (2),
// then that many EFI_INPUT_KEY records (4 bytes each).
bool IsKeyOption(const UINT8 *Data, UINTN Size) {
  if (Size < 10) {
    return false;
  }
  UINT32 KeyData = 0;
  std::memcpy(&KeyData, Data, sizeof(KeyData));
  UINTN Keys = (KeyData >> 30) & 0x3;
  return Size == 10 + Keys * 4;
}

bool ContentFits(Content Kind, const UINT8 *Data, UINTN Size) {
  switch (Kind) {
    case Content::kAny: return true;
    case Content::kArray16: return Size % 2 == 0;
    case Content::kArray128: return Size % 16 == 0;
    case Content::kAscii: return std::memchr(Data, 0, Size) != nullptr;
    case Content::kDevicePath: return IsDevicePathData(Data, Size);
    case Content::kLoadOption: return IsLoadOption(Data, Size);
    case Content::kKeyOption: return IsKeyOption(Data, Size);
  }
  return false;
}

// The published language lists, for keeping PlatformLang and Lang in step.
std::string sPlatformLangCodes;
std::string sLangCodes;

// The index of Code among the ';'-separated codes of List, or -1.
int PlatformCodeIndex(const std::string &List, const std::string &Code) {
  int Index = 0;
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(';', Start);
    if (End == std::string::npos) {
      End = List.size();
    }
    if (List.compare(Start, End - Start, Code) == 0 && End > Start) {
      return Index;
    }
    Index++;
    Start = End + 1;
  }
  return -1;
}

std::string PlatformCodeAt(const std::string &List, int Wanted) {
  int Index = 0;
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(';', Start);
    if (End == std::string::npos) {
      End = List.size();
    }
    if (Index++ == Wanted) {
      return List.substr(Start, End - Start);
    }
    Start = End + 1;
  }
  return {};
}

// A supported language written to one of the pair is written to the other in its own form
// (PlatformLang "fr-FR" is Lang "fra" at the same place of the two lists). An unknown code
// changes only the variable written.
EFI_STATUS KeepLanguagesInStep(const std::u16string &Name, const UINT8 *Data, UINTN Size) {
  std::string Code(reinterpret_cast<const char *>(Data), strnlen(reinterpret_cast<const char *>(Data), Size));
  if (Name == u"PlatformLang") {
    int Index = PlatformCodeIndex(sPlatformLangCodes, Code);
    if (Index < 0 || sLangCodes.size() < static_cast<size_t>(Index + 1) * 3) {
      return EFI_SUCCESS;
    }
    std::string Lang = sLangCodes.substr(static_cast<size_t>(Index) * 3, 3);
    return host::SetVariableRaw(u"Lang", gEfiGlobalVariableGuid, kNv | kBs | kRt, Lang.c_str(), Lang.size() + 1);
  }
  if (Name == u"Lang" && Code.size() == 3) {
    for (size_t Index = 0; Index + 3 <= sLangCodes.size(); Index += 3) {
      if (sLangCodes.compare(Index, 3, Code) == 0) {
        std::string Platform = PlatformCodeAt(sPlatformLangCodes, static_cast<int>(Index / 3));
        if (Platform.empty()) {
          return EFI_SUCCESS;
        }
        return host::SetVariableRaw(u"PlatformLang", gEfiGlobalVariableGuid, kNv | kBs | kRt, Platform.c_str(),
                                    Platform.size() + 1);
      }
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CheckGlobalVariable(const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, UINTN DataSize,
                               const VOID *Data) {
  if (!(Guid == gEfiGlobalVariableGuid)) {
    return EFI_SUCCESS;
  }
  const GLOBAL_VARIABLE_RULE *Rule = RuleFor(Name);
  bool Delete = Attributes == 0 || (DataSize == 0 && (Attributes & EFI_VARIABLE_APPEND_WRITE) == 0);
  if (!Delete) {
    // The name, attributes, size and contents come first; a deletion is not checked here.
    if (Rule == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Attributes & ~EFI_VARIABLE_APPEND_WRITE) != Rule->Attributes) {
      return EFI_INVALID_PARAMETER;
    }
    bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
    if (!Append && (DataSize < Rule->MinSize || DataSize > Rule->MaxSize ||
                    !ContentFits(Rule->Kind, static_cast<const UINT8 *>(Data), DataSize))) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Rule != nullptr && Rule->ReadOnly) {
    return EFI_WRITE_PROTECTED;
  }
  if (!Delete && (Attributes & EFI_VARIABLE_APPEND_WRITE) == 0 && (Name == u"PlatformLang" || Name == u"Lang")) {
    return KeepLanguagesInStep(Name, static_cast<const UINT8 *>(Data), DataSize);
  }
  return EFI_SUCCESS;
}

void ResetGlobalVariables() {
  sPlatformLangCodes.clear();
  sLangCodes.clear();
}

}  // namespace host::core

namespace host {

EFI_STATUS PublishGlobalVariables(const GlobalVariableDefaults &defaults) {
  if (gRT == nullptr) {
    return EFI_NOT_READY;
  }
  constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | kBsRt;
  core::sPlatformLangCodes = defaults.platformLangCodes;
  core::sLangCodes = defaults.langCodes;
  RegisterStateReset("core global variables", core::ResetGlobalVariables);
  struct Published {
    const char16_t *name;
    UINT32 attributes;
    const void *data;
    size_t size;
    bool keepStored;  // A non-volatile value the store already has stays.
  };
  UINT16 Timeout = defaults.timeout;
  UINT32 BootOptionSupport = defaults.bootOptionSupport;
  UINT64 OsIndicationsSupported = defaults.osIndicationsSupported;
  const Published Variables[] = {
      {u"PlatformLangCodes", kBsRt, defaults.platformLangCodes.c_str(), defaults.platformLangCodes.size() + 1, false},
      {u"LangCodes", kBsRt, defaults.langCodes.c_str(), defaults.langCodes.size() + 1, false},
      {u"PlatformLang", kNvBsRt, defaults.platformLang.c_str(), defaults.platformLang.size() + 1, true},
      {u"Lang", kNvBsRt, defaults.lang.c_str(), defaults.lang.size() + 1, true},
      {u"Timeout", kNvBsRt, &Timeout, sizeof(Timeout), true},
      {u"BootOptionSupport", kBsRt, &BootOptionSupport, sizeof(BootOptionSupport), false},
      {u"OsIndicationsSupported", kBsRt, &OsIndicationsSupported, sizeof(OsIndicationsSupported), false},
  };
  for (const Published &Variable : Variables) {
    UINTN Size = 0;
    UINT32 Attributes = 0;
    EFI_STATUS Found = gRT->GetVariable(const_cast<CHAR16 *>(Variable.name), &gEfiGlobalVariableGuid, &Attributes, &Size,
                                        nullptr);
    // A stored value is kept when it has the attributes the standard gives the variable.
    if (Variable.keepStored && Found == EFI_BUFFER_TOO_SMALL && Attributes == Variable.attributes) {
      continue;
    }
    EFI_STATUS Status = SetVariableRaw(Variable.name, gEfiGlobalVariableGuid, Variable.attributes, Variable.data,
                                       Variable.size);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace host
