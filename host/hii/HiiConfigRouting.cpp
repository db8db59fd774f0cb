// Configuration routing of the emulated HII database: the configuration-string syntax
// (ConfigHdr, OFFSET/WIDTH/VALUE elements, name/value elements, ALTCFG), the block conversions and
// the dispatch of requests to the EFI_HII_CONFIG_ACCESS_PROTOCOL of the driver that owns a store.
// Configuration strings come from callers: every malformed one is refused with
// EFI_INVALID_PARAMETER and Progress at the fault.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/hii/HiiConfigString.h"
#include "host/hii/HiiInternal.h"
#include "platform/Library/DevicePathLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigAccess.h"

namespace host::hii {

namespace {

// One variable store declared in a FORMS package.
struct Varstore {
  UINT8 opcode = 0;
  UINT16 id = 0;
  EFI_GUID guid{};
  std::u16string name;
  UINT16 size = 0;
  UINT32 attributes = 0;  // EFI variable stores: the variable's attributes.
};

// A question stored in a buffer or EFI variable store, with its default values.
struct Question {
  UINT16 varstore = 0;
  UINTN offset = 0;
  UINTN width = 0;
  std::map<UINT16, std::vector<UINT8>> defaults;  // By default id.
  std::vector<UINT8> options;                      // One-of and ordered list: the option values in order.
  UINTN optionWidth = 0;
  UINTN containers = 0;  // Ordered list: how many options it holds.
  bool orderedList = false;
};

// What routing needs of one FORMS package: its stores, its default stores and its questions.
struct FormsetFacts {
  std::vector<Varstore> stores;
  std::vector<UINT16> defaultIds;
  std::vector<Question> questions;
};

UINTN ValueSize(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_DATE: return 4;
    default: return 0;  // Strings, buffers and the rest carry no value routing can place.
  }
}

// The value of an option or default opcode: Type at TypeAt, the value right after it.
std::vector<UINT8> ValueAt(const UINT8 *At, UINTN Length, UINTN TypeAt) {
  if (TypeAt >= Length) {
    return {};
  }
  UINTN Size = ValueSize(At[TypeAt]);
  if (Size == 0 || Length - TypeAt - 1 < Size) {
    return {};
  }
  return std::vector<UINT8>(At + TypeAt + 1, At + TypeAt + 1 + Size);
}

// Walks the IFR of one FORMS package; the database checked the opcode lengths, and every field is
// read within its opcode again here.
FormsetFacts ParseForms(const Package &Pkg) {
  FormsetFacts Facts;
  const UINT8 *Data = Pkg.bytes.data();
  UINTN Size = Pkg.bytes.size();
  UINTN Offset = sizeof(EFI_HII_PACKAGE_HEADER);
  UINTN Depth = 0;
  UINTN QuestionDepth = 0;  // The scope depth inside the current question; 0: none open.
  int Current = -1;
  while (Offset + sizeof(EFI_IFR_OP_HEADER) <= Size) {
    UINT8 Op = Data[Offset];
    UINTN Length = Data[Offset + 1] & 0x7F;
    bool Scope = (Data[Offset + 1] & 0x80) != 0;
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > Size - Offset) {
      break;
    }
    const UINT8 *At = Data + Offset;
    Varstore Store;
    Store.opcode = Op;
    UINTN NameOffset = 0;
    if (Op == EFI_IFR_VARSTORE_OP && Length >= offsetof(EFI_IFR_VARSTORE, Name)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE, Guid), sizeof(EFI_GUID));
      Store.id = ReadAt<UINT16>(At, offsetof(EFI_IFR_VARSTORE, VarStoreId));
      Store.size = ReadAt<UINT16>(At, offsetof(EFI_IFR_VARSTORE, Size));
      NameOffset = offsetof(EFI_IFR_VARSTORE, Name);
    } else if (Op == EFI_IFR_VARSTORE_EFI_OP && Length >= offsetof(EFI_IFR_VARSTORE_EFI, Name)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE_EFI, Guid), sizeof(EFI_GUID));
      Store.id = ReadAt<UINT16>(At, offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId));
      Store.attributes = ReadAt<UINT32>(At, offsetof(EFI_IFR_VARSTORE_EFI, Attributes));
      Store.size = ReadAt<UINT16>(At, offsetof(EFI_IFR_VARSTORE_EFI, Size));
      NameOffset = offsetof(EFI_IFR_VARSTORE_EFI, Name);
    } else if (Op == EFI_IFR_VARSTORE_NAME_VALUE_OP && Length >= sizeof(EFI_IFR_VARSTORE_NAME_VALUE)) {
      std::memcpy(&Store.guid, At + offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid), sizeof(EFI_GUID));
      Store.id = ReadAt<UINT16>(At, offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId));
    }
    if (Op == EFI_IFR_VARSTORE_OP || Op == EFI_IFR_VARSTORE_EFI_OP || Op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      if (NameOffset != 0 || Op == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
        // The ASCII name ends at its terminator or at the end of the opcode.
        for (UINTN Index = NameOffset; NameOffset != 0 && Index < Length && At[Index] != 0; Index++) {
          Store.name.push_back(At[Index]);
        }
        Facts.stores.push_back(std::move(Store));
      }
    } else if (Op == EFI_IFR_DEFAULTSTORE_OP && Length >= 6) {
      Facts.defaultIds.push_back(ReadAt<UINT16>(At, 4));
    } else if ((Op == EFI_IFR_ONE_OF_OP || Op == EFI_IFR_NUMERIC_OP || Op == EFI_IFR_CHECKBOX_OP ||
                Op == EFI_IFR_STRING_OP || Op == EFI_IFR_PASSWORD_OP || Op == EFI_IFR_ORDERED_LIST_OP ||
                Op == EFI_IFR_DATE_OP || Op == EFI_IFR_TIME_OP) &&
               Length >= 2 + sizeof(EFI_IFR_QUESTION_HEADER) && QuestionDepth == 0) {
      Question Q;
      Q.varstore = ReadAt<UINT16>(At, 8);
      Q.offset = ReadAt<UINT16>(At, 10);
      UINTN Extra = 2 + sizeof(EFI_IFR_QUESTION_HEADER);
      UINT8 Flags = Length > Extra ? At[Extra] : 0;
      switch (Op) {
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_NUMERIC_OP: Q.width = static_cast<UINTN>(1) << (Flags & 0x3); break;
        case EFI_IFR_CHECKBOX_OP:
          Q.width = 1;
          if ((Flags & 0x01) != 0) Q.defaults[EFI_HII_DEFAULT_CLASS_STANDARD] = {1};
          if ((Flags & 0x02) != 0) Q.defaults[EFI_HII_DEFAULT_CLASS_MANUFACTURING] = {1};
          break;
        case EFI_IFR_STRING_OP: Q.width = Length > Extra + 1 ? At[Extra + 1] * 2u : 0; break;
        case EFI_IFR_PASSWORD_OP: Q.width = Length >= Extra + 4 ? ReadAt<UINT16>(At, Extra + 2) * 2u : 0; break;
        case EFI_IFR_ORDERED_LIST_OP:
          Q.orderedList = true;
          Q.containers = Flags;  // MaxContainers; the width follows from the options.
          break;
        case EFI_IFR_DATE_OP: Q.width = 4; break;
        case EFI_IFR_TIME_OP: Q.width = 3; break;
        default: break;
      }
      if (Q.varstore != 0) {
        Facts.questions.push_back(std::move(Q));
        Current = static_cast<int>(Facts.questions.size()) - 1;
        QuestionDepth = Scope ? 1 : 0;
      }
    } else if (Op == EFI_IFR_ONE_OF_OPTION_OP && Current >= 0 && QuestionDepth == 1 && Length >= 6) {
      Question &Q = Facts.questions[static_cast<size_t>(Current)];
      std::vector<UINT8> Value = ValueAt(At, Length, 5);
      if (!Value.empty()) {
        if (Q.optionWidth == 0) {
          Q.optionWidth = Value.size();
        }
        if (Q.orderedList) {
          Q.width = Q.containers * Q.optionWidth;
        }
        Q.options.insert(Q.options.end(), Value.begin(), Value.end());
        UINT8 Flags = At[4];
        if ((Flags & EFI_IFR_OPTION_DEFAULT) != 0) Q.defaults.emplace(EFI_HII_DEFAULT_CLASS_STANDARD, Value);
        if ((Flags & EFI_IFR_OPTION_DEFAULT_MFG) != 0) Q.defaults.emplace(EFI_HII_DEFAULT_CLASS_MANUFACTURING, Value);
      }
    } else if (Op == EFI_IFR_DEFAULT_OP && Current >= 0 && QuestionDepth == 1 && Length >= 5) {
      std::vector<UINT8> Value = ValueAt(At, Length, 4);
      if (!Value.empty()) {
        Facts.questions[static_cast<size_t>(Current)].defaults[ReadAt<UINT16>(At, 2)] = Value;
      }
    }
    if (Op == EFI_IFR_END_OP) {
      if (Depth > 0) {
        Depth--;
      }
      if (QuestionDepth > 0 && --QuestionDepth == 0) {
        Current = -1;
      }
    } else if (Scope) {
      Depth++;
      if (QuestionDepth > 0 && Current >= 0 && !(Op == EFI_IFR_ONE_OF_OP || Op == EFI_IFR_NUMERIC_OP ||
                                                Op == EFI_IFR_CHECKBOX_OP || Op == EFI_IFR_STRING_OP ||
                                                Op == EFI_IFR_PASSWORD_OP || Op == EFI_IFR_ORDERED_LIST_OP ||
                                                Op == EFI_IFR_DATE_OP || Op == EFI_IFR_TIME_OP)) {
        QuestionDepth++;  // A scope inside the question (an expression, a suppress-if...).
      }
    }
    if (QuestionDepth == 0 && Current >= 0 && !Scope && Op != EFI_IFR_END_OP) {
      Current = -1;  // A question without a scope has no options or defaults.
    }
    Offset += Length;
  }
  return Facts;
}

// A question's value in default store Id: its own default there, else its standard default, else
// any default it has, else its first option (a one-of) or its options in order (an ordered
// list), else zero. The value is cut or zero-padded to the question's width.
std::vector<UINT8> DefaultValue(const Question &Q, UINT16 Id) {
  std::vector<UINT8> Value;
  auto Found = Q.defaults.find(Id);
  if (Found == Q.defaults.end()) {
    Found = Q.defaults.find(EFI_HII_DEFAULT_CLASS_STANDARD);
  }
  if (Found == Q.defaults.end() && !Q.defaults.empty()) {
    Found = Q.defaults.begin();
  }
  if (Found != Q.defaults.end()) {
    Value = Found->second;
  } else if (Q.orderedList) {
    Value = Q.options;
  } else if (!Q.options.empty()) {
    Value.assign(Q.options.begin(), Q.options.begin() + static_cast<std::ptrdiff_t>(Q.optionWidth));
  }
  Value.resize(Q.width, 0);
  return Value;
}

// A request's OFFSET/WIDTH blocks; false when it has none (a header-only request). Malformed
// elements are the driver's to refuse: they only end the list here.
bool RequestBlocks(const std::u16string &Body, std::vector<std::pair<UINT64, UINT64>> &Blocks) {
  auto Digit = [](CHAR16 C) -> int {
    if (C >= u'0' && C <= u'9') return C - u'0';
    if (C >= u'a' && C <= u'f') return C - u'a' + 10;
    if (C >= u'A' && C <= u'F') return C - u'A' + 10;
    return -1;
  };
  auto Number = [&](UINTN &At) {
    UINT64 Value = 0;
    while (At < Body.size() && Digit(Body[At]) >= 0 && Value <= 0xFFFFFFFFULL) {
      Value = Value * 16 + static_cast<UINT64>(Digit(Body[At++]));
    }
    return Value;
  };
  Blocks.clear();
  UINTN Position = 0;
  while ((Position = Body.find(u"&OFFSET=", Position)) != std::u16string::npos) {
    UINTN At = Position + 8;
    UINT64 Offset = Number(At);
    UINT64 Width = 0;
    if (Body.compare(At, 7, u"&WIDTH=") == 0) {
      At += 7;
      Width = Number(At);
    }
    Blocks.emplace_back(Offset, Width);
    Position = At;
  }
  return !Blocks.empty();
}

// The questions of a store that a request covers (every one for a header-only request), by
// offset, each offset and width once.
std::vector<const Question *> CoveredQuestions(const FormsetFacts &Facts, UINT16 StoreId, const std::u16string &Body) {
  std::vector<std::pair<UINT64, UINT64>> Blocks;
  bool Limited = RequestBlocks(Body, Blocks);
  std::vector<const Question *> Out;
  for (const Question &Q : Facts.questions) {
    if (Q.varstore != StoreId || Q.width == 0) {
      continue;
    }
    bool Inside = !Limited;
    for (const auto &[Offset, Width] : Blocks) {
      Inside = Inside || (Q.offset >= Offset && Q.offset + Q.width <= Offset + Width);
    }
    if (Inside) {
      Out.push_back(&Q);
    }
  }
  std::stable_sort(Out.begin(), Out.end(), [](const Question *A, const Question *B) {
    return A->offset != B->offset ? A->offset < B->offset : A->width < B->width;
  });
  Out.erase(std::unique(Out.begin(), Out.end(),
                        [](const Question *A, const Question *B) { return A->offset == B->offset && A->width == B->width; }),
            Out.end());
  return Out;
}

std::u16string Number4(UINTN Value) {
  std::u16string Out;
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Out.push_back(u"0123456789abcdef"[(Value >> Shift) & 0xF]);
  }
  // Values past four digits keep every digit.
  for (UINTN Rest = Value >> 16; Rest != 0; Rest >>= 4) {
    Out.insert(Out.begin(), u"0123456789abcdef"[Rest & 0xF]);
  }
  return Out;
}

// "&OFFSET=....&WIDTH=...." for each question: what a header-only request is expanded into.
std::u16string ElementsOf(const std::vector<const Question *> &Questions) {
  std::u16string Out;
  for (const Question *Q : Questions) {
    Out += u"&OFFSET=" + Number4(Q->offset) + u"&WIDTH=" + Number4(Q->width);
  }
  return Out;
}

// Bounds on what a formset of another driver can make routing build: the default stores taken
// (the lowest ids), and the characters of all ALTCFG sections of one answer.
constexpr UINTN kMaxDefaultStores = 16;
constexpr UINTN kMaxAltConfigCharacters = UINTN(1) << 22;

// "&<header>&ALTCFG=<id>&OFFSET=..&WIDTH=..&VALUE=.." for each default store of the formset.
// False when the sections would be larger than the bound.
bool AltConfigSections(const FormsetFacts &Facts, const std::u16string &Header,
                       const std::vector<const Question *> &Questions, std::u16string &Out) {
  Out.clear();
  if (Questions.empty()) {
    return true;
  }
  std::vector<UINT16> Ids = Facts.defaultIds;
  std::sort(Ids.begin(), Ids.end());
  Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
  if (Ids.size() > kMaxDefaultStores) {
    Ids.resize(kMaxDefaultStores);
  }
  UINTN Section = Header.size() + 13;
  for (const Question *Q : Questions) {
    Section += 36 + 2 * Q->width;  // "&OFFSET=0000&WIDTH=0000&VALUE=" and the digits.
    if (Section > kMaxAltConfigCharacters) {
      return false;
    }
  }
  if (Section * Ids.size() > kMaxAltConfigCharacters) {
    return false;
  }
  for (UINT16 Id : Ids) {
    Out += u"&" + Header + u"&ALTCFG=" + Number4(Id);
    for (const Question *Q : Questions) {
      std::vector<UINT8> Value = DefaultValue(*Q, Id);
      Out += u"&OFFSET=" + Number4(Q->offset) + u"&WIDTH=" + Number4(Q->width) + u"&VALUE=" +
             HexNumber(Value.data(), Value.size());
    }
  }
  return true;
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

// Where a ConfigHdr leads: the driver, and the store and formset when a package list declares it.
struct RouteTarget {
  EFI_HANDLE driver = nullptr;
  bool known = false;  // A package list of the database declares the store.
  Varstore store;
  FormsetFacts facts;
};

RouteTarget FindTarget(const ConfigHeader &Header) {
  RouteTarget Found;
  for (const auto &List : State().lists) {
    if (List->driver == nullptr || !SamePath(DevicePathOf(*List), Header.path)) {
      continue;
    }
    for (const auto &Pkg : List->packages) {
      if (Pkg->type != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      FormsetFacts Facts = ParseForms(*Pkg);
      for (const Varstore &Store : Facts.stores) {
        if (!CompareGuid(&Store.guid, &Header.guid)) {
          continue;
        }
        if (Store.opcode == EFI_IFR_VARSTORE_NAME_VALUE_OP || Store.name == Header.name) {
          Found.driver = List->driver;
          Found.known = true;
          Found.store = Store;
          Found.facts = std::move(Facts);
          return Found;
        }
      }
    }
  }
  // A store no package list declares (the list may have been removed) still reaches the driver
  // whose handle carries exactly the header's device path.
  if (gBS != nullptr && Header.path.size() > sizeof(EFI_DEVICE_PATH_PROTOCOL)) {  // A node besides the end.
    std::vector<UINT8> Copy = Header.path;
    auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.data());
    EFI_HANDLE Handle = nullptr;
    if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) && Remaining != nullptr &&
        IsDevicePathEnd(Remaining)) {
      Found.driver = Handle;
    }
  }
  return Found;
}

// An EFI variable store is read and written by routing itself, through the variable services.
EFI_STATUS ExtractEfiStore(const Varstore &Store, const std::u16string &Request, std::u16string &Out, UINTN &Fault) {
  std::u16string Name = Store.name;
  std::vector<UINT8> Data(0x10000);
  UINTN Size = Data.size();
  EFI_STATUS Status = gRT == nullptr ? EFI_NOT_FOUND
                                     : gRT->GetVariable(Name.data(), const_cast<EFI_GUID *>(&Store.guid), nullptr, &Size,
                                                        Data.data());
  if (EFI_ERROR(Status)) {
    Fault = 0;
    return Status;
  }
  return BlockToConfigString(Request, Data.data(), Size, Out, Fault);
}

EFI_STATUS RouteEfiStore(const Varstore &Store, const std::u16string &Response, UINTN &Fault) {
  std::vector<BlockElement> Elements;
  UINTN End = 0;
  if (!ParseBlockResponse(Response, Elements, Fault, End)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name = Store.name;
  std::vector<UINT8> Data(0x10000);
  UINTN Size = Data.size();
  if (gRT == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (EFI_ERROR(gRT->GetVariable(Name.data(), const_cast<EFI_GUID *>(&Store.guid), nullptr, &Size, Data.data()))) {
    Size = Store.size;  // A store without its variable yet: the new one has the store's size.
  }
  Data.resize(Size);
  for (const BlockElement &Element : Elements) {
    if (Element.offset > Data.size() || Element.bytes.size() > Data.size() - Element.offset) {
      Fault = 0;
      return EFI_INVALID_PARAMETER;  // Past the store's variable.
    }
    std::memcpy(Data.data() + Element.offset, Element.bytes.data(), Element.bytes.size());
  }
  return gRT->SetVariable(Name.data(), const_cast<EFI_GUID *>(&Store.guid), Store.attributes, Data.size(), Data.data());
}

enum class Direction { kExtract, kRoute };

// Sends each ConfigRequest (or ConfigResp) of a multi string to its owner. A header-only request
// is expanded into the OFFSET/WIDTH elements of the store's questions first, and the formset's
// default stores are added to the answer as ALTCFG sections.
EFI_STATUS Dispatch(Direction Way, const CHAR16 *Text, EFI_STRING *Progress,
                    EFI_STRING *Results) {
  std::u16string All(Text);
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!SplitMultiConfig(All, Sections, Fault)) {
    *Progress = ProgressAt(Text, Fault);
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Joined;
  for (const ConfigSection &Section : Sections) {
    RouteTarget To = FindTarget(Section.header);
    bool BlockStore = To.known && To.store.opcode != EFI_IFR_VARSTORE_NAME_VALUE_OP;
    bool EfiStore = To.known && To.store.opcode == EFI_IFR_VARSTORE_EFI_OP;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = ConfigAccessOf(To.driver);
    if (Access == nullptr && !EfiStore) {
      *Progress = ProgressAt(Text, Section.start);
      return EFI_NOT_FOUND;
    }
    std::u16string Header = All.substr(Section.start, Section.headerEnd - Section.start);
    std::u16string Body = All.substr(Section.bodyStart, Section.end - Section.bodyStart);
    std::u16string Piece = All.substr(Section.start, Section.end - Section.start);
    std::vector<const Question *> Questions;
    if (BlockStore && Way == Direction::kExtract) {
      Questions = CoveredQuestions(To.facts, To.store.id, Body);
      if (Body.empty()) {
        Piece = Header + ElementsOf(Questions);
      }
    }
    std::u16string Answer;
    EFI_STATUS Status = EFI_SUCCESS;
    UINTN Into = 0;
    if (EfiStore) {
      Status = Way == Direction::kExtract ? ExtractEfiStore(To.store, Piece, Answer, Into)
                                          : RouteEfiStore(To.store, Piece, Into);
      // A fault in an expanded request is the request's header.
      Into = std::min<UINTN>(Into, Section.end - Section.start);
    } else {
      EFI_STRING DriverProgress = nullptr;
      EFI_STRING DriverResults = nullptr;
      Status = Way == Direction::kExtract
                   ? Access->ExtractConfig(Access, Piece.data(), &DriverProgress, &DriverResults)
                   : Access->RouteConfig(Access, Piece.data(), &DriverProgress);
      if (EFI_ERROR(Status)) {
        if (DriverProgress >= Piece.data() && DriverProgress <= Piece.data() + Piece.size()) {
          Into = std::min<UINTN>(static_cast<UINTN>(DriverProgress - Piece.data()), Section.end - Section.start);
        }
      } else if (DriverResults != nullptr) {
        Answer = DriverResults;
      }
      FreePoolAndClear(&DriverResults);
    }
    if (EFI_ERROR(Status)) {
      *Progress = ProgressAt(Text, Section.start + Into);
      return Status;
    }
    if (BlockStore && Way == Direction::kExtract && !Answer.empty()) {
      std::u16string Defaults;
      if (!AltConfigSections(To.facts, Header, Questions, Defaults)) {
        *Progress = ProgressAt(Text, Section.start);
        return EFI_OUT_OF_RESOURCES;
      }
      Answer += Defaults;
    }
    if (!Answer.empty()) {
      if (!Joined.empty()) {
        Joined += u'&';
      }
      Joined += Answer;
    }
  }
  *Progress = ProgressAt(Text, All.size());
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
                                const CHAR16 *Request, EFI_STRING *Progress,
                                EFI_STRING *Results) {
  if (!IsOurs(This) || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = ProgressAt(Request, 0);
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dispatch(Direction::kExtract, Request, Progress, Results);
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                              const CHAR16 *Configuration, EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ProgressAt(Configuration, 0);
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
      for (const Varstore &Store : ParseForms(*Pkg).stores) {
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
  // Each store is extracted as a header-only request would be: its questions, its default
  // stores, an EFI variable store from its variable. A store that cannot be read is left out.
  for (Target &T : Targets) {
    EFI_STRING Progress = nullptr;
    EFI_STRING StoreResults = nullptr;
    EFI_STATUS Status = Dispatch(Direction::kExtract, T.header.c_str(), &Progress, &StoreResults);
    if (!EFI_ERROR(Status) && StoreResults != nullptr && StoreResults[0] != 0) {
      if (!Joined.empty()) {
        Joined += u'&';
      }
      Joined += StoreResults;
      Any = true;
    }
    FreePoolAndClear(&StoreResults);
  }
  if (!Any) {
    return EFI_NOT_FOUND;
  }
  *Results = PoolString(Joined);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                const CHAR16 *ConfigRequest, const UINT8 *Block,
                                const UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ProgressAt(ConfigRequest, 0);
  if (ConfigRequest == nullptr || Block == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Config = nullptr;
  std::u16string Request(ConfigRequest);
  std::u16string Out;
  UINTN Fault = 0;
  EFI_STATUS Status = BlockToConfigString(Request, Block, BlockSize, Out, Fault);
  if (EFI_ERROR(Status)) {
    *Progress = ProgressAt(ConfigRequest, Fault);
    return Status;
  }
  *Config = PoolString(Out);
  if (*Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = ProgressAt(ConfigRequest, Request.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                EFI_STRING *Progress) {
  if (!IsOurs(This) || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ProgressAt(ConfigResp, 0);
  if (ConfigResp == nullptr || BlockSize == nullptr || (Block == nullptr && *BlockSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Response(ConfigResp);
  std::vector<BlockElement> Elements;
  UINTN Fault = 0;
  UINTN End = 0;
  if (!ParseBlockResponse(Response, Elements, Fault, End)) {
    *Progress = ProgressAt(ConfigResp, Fault);
    return EFI_INVALID_PARAMETER;
  }
  if (End != Response.size()) {
    // A second <ConfigResp> follows: one block holds the elements of one store only.
    *Progress = ProgressAt(ConfigResp, End);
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
  *Progress = ProgressAt(ConfigResp, End);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                               const CHAR16 *ConfigResp, const EFI_GUID *Guid,
                               const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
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
