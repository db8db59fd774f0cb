// A driver that owns a buffer store and a name/value store.
#include "host/drivers/VarstoreDriver.h"

#include <cstring>

#include "host/hii/HiiBuilders.h"
#include "host/hii/HiiConfigString.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigRouting.h"

namespace host::drivers {

using host::hii::ConfigHeader;
using host::hii::ConfigSection;

namespace {

// Publishes a handle with a device path, a config access protocol and a package list, and answers
// configuration strings from two in-memory stores. A protocol call enters a static function, which
// finds its object through FromThis, records the request, applies the scripted faults and splits
// the string into sections. ExtractOne or RouteOne then picks the store by GUID: the buffer goes
// through the routing protocol, named values through EncodeValue and DecodeValue. Fault offsets
// count within a section, and the entry points turn them into Progress pointers. Start has to run
// before callers can reach the protocol; Stop withdraws it.
constexpr UINT64 kSignature = 0x5652445241565344ULL;  // "DSVARDRV"
constexpr UINT32 kPersistAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// The constructor overwrites the last byte of each of these three GUIDs with the instance number,
// so drivers with different instances get different package lists, formsets and device paths.
const EFI_GUID kListGuid = {0x9B04E3D7, 0x1C6A, 0x4E85, {0x8F, 0x39, 0x62, 0xA1, 0x0D, 0x5E, 0xC7, 0x00}};
const EFI_GUID kFormsetGuid = {0xE25F8C41, 0x7D09, 0x4A3B, {0xB4, 0x6E, 0x13, 0x8C, 0xF2, 0x57, 0x09, 0x00}};
const EFI_GUID kPathGuid = {0x4F6A2D18, 0xB3E7, 0x4C51, {0x97, 0x0A, 0xD8, 0x26, 0x4B, 0xE1, 0x35, 0x00}};

// Looks the protocol up on each call instead of keeping the pointer. ExtractOne and RouteOne turn
// a nullptr into EFI_NOT_READY.
EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  VOID *Interface = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
}

EFI_HII_DATABASE_PROTOCOL *Database() {
  VOID *Interface = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
}

std::u16string Widen(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

// Gives exactly four digits, highest nibble first, so a string can be cut back into units without
// separators: 0x41 becomes "0041".
std::u16string HexWord(UINT16 Unit) {
  const char16_t *Digits = u"0123456789abcdef";
  std::u16string Out;
  for (int Shift = 12; Shift >= 0; Shift -= 4) {
    Out.push_back(Digits[(Unit >> Shift) & 0xF]);
  }
  return Out;
}

// Writes no leading zeros, and the do-while makes 0 still yield one digit. A count of 16 becomes
// "10".
std::u16string HexCount(UINTN Value) {
  const char16_t *Digits = u"0123456789abcdef";
  std::u16string Out;
  do {
    Out.insert(Out.begin(), Digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  return Out;
}

// The extra unit carries the terminator over. The copy is pool memory that the caller of
// ExtractConfig has to free; nullptr means the allocation failed.
EFI_STRING PoolString(const std::u16string &Text) {
  return static_cast<EFI_STRING>(AllocateCopyPool((Text.size() + 1) * sizeof(char16_t), Text.c_str()));
}

int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

}  // namespace

// The buffer is sized from Options before Options is moved away. This holds because buffer is
// declared ahead of mOptions, and members are initialised in declaration order.
VarstoreDriver::VarstoreDriver(VarstoreDriverOptions Options)
    : buffer(Options.bufferSize, 0), mOptions(std::move(Options)) {
  for (const NameValueDefinition &Definition : mOptions.names) {
    values[Definition.name] = std::vector<UINT8>(Definition.width, 0);
  }
  mContext.signature = kSignature;
  mContext.access = {ExtractConfig, RouteConfig, Callback};
  mContext.owner = this;

  EFI_GUID PathGuid = kPathGuid;
  PathGuid.Data4[7] = mOptions.instance;
  // The node length is a little-endian 16-bit field: 4 header bytes and 16 GUID bytes make 20, 0.
  // With the end node the whole path is 24 bytes.
  mDevicePath = {HARDWARE_DEVICE_PATH, 4 /* vendor */, 20, 0};
  const UINT8 *GuidBytes = reinterpret_cast<const UINT8 *>(&PathGuid);
  mDevicePath.insert(mDevicePath.end(), GuidBytes, GuidBytes + sizeof(EFI_GUID));
  mDevicePath.insert(mDevicePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});

  EFI_GUID FormsetGuid = kFormsetGuid;
  FormsetGuid.Data4[7] = mOptions.instance;
  host::hii::IfrBuilder Ifr;
  Ifr.FormSet(FormsetGuid, 1, 2, gEfiHiiPlatformSetupFormsetGuid)
      .VarStore(1, mOptions.bufferGuid, mOptions.bufferSize, mOptions.bufferName.c_str());
  // The name/value store is declared only when there are names; ExtractOne and RouteOne apply the
  // same test before they match its GUID.
  if (!mOptions.names.empty()) {
    Ifr.VarStoreNameValue(2, mOptions.nameValueGuid);
  }
  Ifr.Form(1, 1).End().End();
  std::vector<std::u16string> Strings = {u"Varstore Driver", u"Stores of a driver"};
  Strings.insert(Strings.end(), mOptions.strings.begin(), mOptions.strings.end());
  EFI_GUID ListGuid = kListGuid;
  ListGuid.Data4[7] = mOptions.instance;
  mPackageList = host::hii::MakePackageList(ListGuid, {Ifr.Package(), host::hii::MakeStringPackage("en-US", Strings)});
  if (!mOptions.packageList.empty()) {
    mPackageList = mOptions.packageList;
  }
}

// The core was given the addresses of mDevicePath and mContext.access, so both must be withdrawn
// before the members are destroyed.
VarstoreDriver::~VarstoreDriver() { Stop(); }

std::u16string VarstoreDriver::VariableName() const { return Widen(mOptions.bufferName); }

// The protocols are installed before the package list is published, because the list is bound to
// the handle that the install creates.
EFI_STATUS VarstoreDriver::Start() {
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (mOptions.persist && gRT != nullptr) {
    std::u16string Name = VariableName();
    std::vector<UINT8> Stored(buffer.size());
    UINTN Size = Stored.size();
    UINT32 Attributes = 0;
    EFI_GUID Guid = mOptions.bufferGuid;
    // Only a variable of exactly the store's size is taken over. For a 16-byte buffer, a missing,
    // longer or 12-byte variable leaves the contents as they were.
    if (gRT->GetVariable(Name.data(), &Guid, &Attributes, &Size, Stored.data()) == EFI_SUCCESS && Size == buffer.size()) {
      buffer = Stored;
    }
  }
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mHandle, &gEfiDevicePathProtocolGuid, mDevicePath.data(),
                                                             &gEfiHiiConfigAccessProtocolGuid, &mContext.access, nullptr);
  if (EFI_ERROR(Status)) {
    mHandle = nullptr;
    return Status;
  }
  Status = Db->NewPackageList(Db, host::hii::AsList(mPackageList), mHandle, &mHiiHandle);
  // Without its package list the handle must not stay behind, so the install is undone. Clearing
  // both handles leaves Stop nothing to do.
  if (EFI_ERROR(Status)) {
    (void)gBS->UninstallMultipleProtocolInterfaces(mHandle, &gEfiDevicePathProtocolGuid, mDevicePath.data(),
                                                   &gEfiHiiConfigAccessProtocolGuid, &mContext.access,
                                                   nullptr);  // Undoing our own install.
    mHandle = nullptr;
    mHiiHandle = nullptr;
  }
  return Status;
}

// Takes down in the reverse order of Start. Each handle is cleared afterwards, so a second call,
// such as the destructor's after an explicit Stop, does nothing.
void VarstoreDriver::Stop() {
  if (mHiiHandle != nullptr) {
    if (EFI_HII_DATABASE_PROTOCOL *Db = Database()) {
      (void)Db->RemovePackageList(Db, mHiiHandle);  // Gone already when the database was reset.
    }
    mHiiHandle = nullptr;
  }
  if (mHandle != nullptr && gBS != nullptr) {
    (void)gBS->UninstallMultipleProtocolInterfaces(mHandle, &gEfiDevicePathProtocolGuid, mDevicePath.data(),
                                                   &gEfiHiiConfigAccessProtocolGuid, &mContext.access,
                                                   nullptr);  // Best effort at teardown.
  }
  mHandle = nullptr;
}

std::u16string VarstoreDriver::BufferConfigHeader() const {
  return host::hii::BuildConfigHeader(mOptions.bufferGuid, VariableName(), mDevicePath);
}

std::u16string VarstoreDriver::NameValueConfigHeader(const std::u16string &Name) const {
  return host::hii::BuildConfigHeader(mOptions.nameValueGuid, Name, mDevicePath);
}

// The subtraction relies on This being the access member of a Context. The signature is compared
// before owner is used, and a mismatch gives nullptr just as a null This does.
VarstoreDriver *VarstoreDriver::FromThis(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  if (This == nullptr) {
    return nullptr;
  }
  auto *Ctx = reinterpret_cast<const Context *>(reinterpret_cast<const UINT8 *>(This) - offsetof(Context, access));
  return Ctx->signature == kSignature ? Ctx->owner : nullptr;
}

// Reports success without writing when persistence is off, so RouteOne can call it in either case.
EFI_STATUS VarstoreDriver::Persist() {
  if (!mOptions.persist) {
    return EFI_SUCCESS;
  }
  std::u16string Name = VariableName();
  EFI_GUID Guid = mOptions.bufferGuid;
  return gRT->SetVariable(Name.data(), &Guid, kPersistAttributes, buffer.size(), buffer.data());
}

// Values up to 8 bytes are numbers; wider ones UTF-16 strings, 4 digits per unit up to the first
// zero unit.
std::u16string VarstoreDriver::EncodeValue(const std::vector<UINT8> &Value) const {
  // The cap counts bytes, but the form is chosen by the full width, so a shortened string is still
  // written as a string. With replyBytes 3, a 10-byte value starting 41 00 42 00 gives "0041", as
  // the second unit would need a fourth byte.
  UINTN Bytes = replyBytes.has_value() && *replyBytes < Value.size() ? *replyBytes : Value.size();
  if (Value.size() <= 8) {
    return host::hii::HexNumber(Value.data(), Bytes);
  }
  std::u16string Out;
  for (UINTN At = 0; At + 1 < Bytes; At += 2) {
    UINT16 Unit = static_cast<UINT16>(Value[At] | (Value[At + 1] << 8));
    if (Unit == 0) {
      break;
    }
    Out += HexWord(Unit);
  }
  return Out;
}

bool VarstoreDriver::DecodeValue(const std::u16string &Digits, UINTN Width, std::vector<UINT8> &Out) const {
  if (Digits.empty()) {
    return false;
  }
  if (Width <= 8) {
    return host::hii::ReadHexNumber(Digits, Width, Out);
  }
  // Four digits make a unit of two bytes. For a width of 10, "00410042" needs 4 bytes and fits,
  // while 24 digits would need 12 and are refused. The bound also keeps both writes below inside
  // Out.
  if (Digits.size() % 4 != 0 || Digits.size() / 2 > Width) {
    return false;
  }
  // Zeroing the full width pads a shorter text, and the first zero unit is where EncodeValue
  // stops.
  Out.assign(Width, 0);
  for (UINTN Unit = 0; Unit < Digits.size() / 4; Unit++) {
    UINT16 Value = 0;
    for (UINTN Digit = 0; Digit < 4; Digit++) {
      int Nibble = HexValue(Digits[4 * Unit + Digit]);
      if (Nibble < 0) {
        return false;
      }
      Value = static_cast<UINT16>((Value << 4) | Nibble);
    }
    Out[2 * Unit] = static_cast<UINT8>(Value & 0xFF);
    Out[2 * Unit + 1] = static_cast<UINT8>(Value >> 8);
  }
  return true;
}

// Answers one section; Fault is an offset within Request and matters only on failure. Header
// syntax is checked first, then the device path, then the store's GUID.
EFI_STATUS VarstoreDriver::ExtractOne(const std::u16string &Request, UINTN &Fault, std::u16string &Out) {
  ConfigHeader Header;
  UINTN End = 0;
  if (!host::hii::ParseConfigHeader(Request, 0, Header, End, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Header.path != mDevicePath) {
    Fault = 0;
    return EFI_NOT_FOUND;
  }
  std::u16string Echo = Request.substr(0, End);
  if (CompareGuid(&Header.guid, &mOptions.bufferGuid) && Header.name == VariableName()) {
    std::u16string Full = Request;
    // A header alone asks for the whole store, which is spelled out for BlockToConfig: a 16-byte
    // buffer gets "&OFFSET=0&WIDTH=10" appended to the working copy.
    if (End == Request.size()) {
      Full += u"&OFFSET=0&WIDTH=" + HexCount(buffer.size());
    }
    if (replyBytes.has_value()) {
      // A driver that holds fewer bytes than it was asked for answers what it has.
      UINTN Bytes = *replyBytes < buffer.size() ? *replyBytes : buffer.size();
      Out = Echo + u"&OFFSET=0&WIDTH=" + HexCount(Bytes) + u"&VALUE=" + host::hii::HexNumber(buffer.data(), Bytes);
      return EFI_SUCCESS;
    }
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
    if (Router == nullptr) {
      return EFI_NOT_READY;
    }
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Router->BlockToConfig(Router, Full.data(), buffer.data(), buffer.size(), &Config, &Progress);
    if (EFI_ERROR(Status)) {
      Fault = (Progress != nullptr && Progress >= Full.data()) ? static_cast<UINTN>(Progress - Full.data()) : 0;
      // Full can be longer than Request by the block added above, so the offset is cut back to
      // what the caller sent.
      Fault = Fault < Request.size() ? Fault : Request.size();
      FreePoolAndClear(&Config);
      return Status;
    }
    Out = Config;
    FreePoolAndClear(&Config);
    return EFI_SUCCESS;
  }
  if (!mOptions.names.empty() && CompareGuid(&Header.guid, &mOptions.nameValueGuid)) {
    // Name/value stores are matched by GUID; the NAME of their header is not theirs.
    Out = Echo;
    std::vector<std::pair<UINTN, std::u16string>> Names;
    if (End == Request.size()) {
      for (const NameValueDefinition &Definition : mOptions.names) {
        Names.push_back({End, Definition.name});
      }
    }
    // Position stands on the '&' in front of a name, which is also the offset reported for it. For
    // "&A&B" beginning at 50, A is noted with 50 and B with 52; an empty element, as in "&&", is
    // skipped.
    UINTN Position = End;
    while (Position < Request.size()) {
      UINTN Next = Request.find(u'&', Position + 1);
      Next = Next == std::u16string::npos ? Request.size() : Next;
      if (Next > Position + 1) {
        Names.push_back({Position, Request.substr(Position + 1, Next - Position - 1)});
      }
      Position = Next;
    }
    for (const auto &[At, Name] : Names) {
      auto It = values.find(Name);
      if (It == values.end()) {
        Fault = At;
        return EFI_NOT_FOUND;
      }
      Out += u"&" + Name + u"=" + EncodeValue(It->second);
    }
    return EFI_SUCCESS;
  }
  Fault = 0;
  return EFI_NOT_FOUND;
}

EFI_STATUS VarstoreDriver::RouteOne(const std::u16string &Config, UINTN &Fault) {
  ConfigHeader Header;
  UINTN End = 0;
  if (!host::hii::ParseConfigHeader(Config, 0, Header, End, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Header.path != mDevicePath) {
    Fault = 0;
    return EFI_NOT_FOUND;
  }
  if (CompareGuid(&Header.guid, &mOptions.bufferGuid) && Header.name == VariableName()) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
    if (Router == nullptr) {
      return EFI_NOT_READY;
    }
    std::u16string Copy = Config;
    // The conversion works on a copy of the present contents, so bytes the text does not mention
    // keep their value and a failure halfway leaves the store untouched.
    std::vector<UINT8> Block = buffer;
    UINTN Size = Block.size();
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Router->ConfigToBlock(Router, Copy.data(), Block.data(), &Size, &Progress);
    if (EFI_ERROR(Status)) {
      Fault = (Progress != nullptr && Progress >= Copy.data()) ? static_cast<UINTN>(Progress - Copy.data()) : 0;
      return Status;
    }
    // The new contents go in first because Persist writes from buffer. If the variable cannot be
    // written, the old bytes come back, so a refused change does not linger in memory.
    std::vector<UINT8> Old = buffer;
    buffer = Block;
    Status = Persist();
    if (EFI_ERROR(Status)) {
      buffer = Old;
      Fault = 0;
    }
    return Status;
  }
  if (!mOptions.names.empty() && CompareGuid(&Header.guid, &mOptions.nameValueGuid)) {
    return host::hii::ApplyNameValueElements(
        Config, End, values, Fault,
        [this](const std::u16string &Digits, UINTN Width, std::vector<UINT8> &Out) {
          return DecodeValue(Digits, Width, Out);
        });
  }
  Fault = 0;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI VarstoreDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CHAR16 *Request,
                                                EFI_STRING *Progress, EFI_STRING *Results) {
  // The cast selects the read-only overload; without it this function would call itself.
  return ExtractConfig(This, static_cast<const CHAR16 *>(Request), Progress, Results);
}

// The request is recorded and onCall runs before the scripted status and reply are read, so a hook
// can still change them for the call in progress. Answers are joined section by section and handed
// out only if all succeed; a failing section leaves Results null.
EFI_STATUS EFIAPI VarstoreDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                                EFI_STRING *Progress, EFI_STRING *Results) {
  VarstoreDriver *Self = FromThis(This);
  if (Self == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = const_cast<CHAR16 *>(Request);
  std::u16string All;
  // A null request becomes the headers of the stores that exist, which ExtractOne answers in full.
  // All is then not a copy of caller memory, so Progress is moved only when Request is given.
  if (Request != nullptr) {
    All = Request;
  } else {
    All = Self->BufferConfigHeader();
    if (!Self->mOptions.names.empty()) {
      All += u"&" + Self->NameValueConfigHeader();
    }
  }
  Self->extractRequests.push_back(Request != nullptr ? All : std::u16string());
  if (Self->onCall) {
    Self->onCall();
  }
  if (EFI_ERROR(Self->extractStatus)) {
    return Self->extractStatus;
  }
  // The scripted text goes out without parsing the request, and Progress reports all of it as
  // consumed.
  if (Self->replyText.has_value()) {
    *Results = PoolString(*Self->replyText);
    if (Request != nullptr) {
      *Progress = const_cast<CHAR16 *>(Request) + All.size();
    }
    return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!host::hii::SplitMultiConfig(All, Sections, Fault)) {
    if (Request != nullptr) {
      *Progress = const_cast<CHAR16 *>(Request) + Fault;
    }
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Joined;
  for (const ConfigSection &Section : Sections) {
    std::u16string Out;
    // Fault counts from the start of the section, so both offsets are added on failure: 12 in a
    // section that starts at 40 puts Progress at 52.
    EFI_STATUS Status = Self->ExtractOne(All.substr(Section.start, Section.end - Section.start), Fault, Out);
    if (EFI_ERROR(Status)) {
      if (Request != nullptr) {
        *Progress = const_cast<CHAR16 *>(Request) + Section.start + Fault;
      }
      return Status;
    }
    Joined += (Joined.empty() ? u"" : u"&") + Out;
  }
  *Results = PoolString(Joined);
  if (*Results == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Request != nullptr) {
    *Progress = const_cast<CHAR16 *>(Request) + All.size();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VarstoreDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CHAR16 *Configuration,
                                              EFI_STRING *Progress) {
  return RouteConfig(This, static_cast<const CHAR16 *>(Configuration), Progress);
}

// Keeps the order of ExtractConfig: record, hook, scripted status, then the work. Sections are
// applied one after another, and those before a failing one stay applied.
EFI_STATUS EFIAPI VarstoreDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                              const CHAR16 *Configuration, EFI_STRING *Progress) {
  VarstoreDriver *Self = FromThis(This);
  if (Self == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *>(Configuration);
  if (Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string All(Configuration);
  Self->routeRequests.push_back(All);
  if (Self->onCall) {
    Self->onCall();
  }
  if (EFI_ERROR(Self->routeStatus)) {
    return Self->routeStatus;
  }
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!host::hii::SplitMultiConfig(All, Sections, Fault)) {
    *Progress = const_cast<CHAR16 *>(Configuration) + Fault;
    return EFI_INVALID_PARAMETER;
  }
  for (const ConfigSection &Section : Sections) {
    EFI_STATUS Status = Self->RouteOne(All.substr(Section.start, Section.end - Section.start), Fault);
    if (EFI_ERROR(Status)) {
      *Progress = const_cast<CHAR16 *>(Configuration) + Section.start + Fault;
      return Status;
    }
  }
  *Progress = const_cast<CHAR16 *>(Configuration) + All.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI VarstoreDriver::Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  // The driver's form has no questions with callbacks.
  return FromThis(This) != nullptr ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
}

}  // namespace host::drivers
