// A driver that owns a small formset, for tests and the emulated board.
#include "host/hii/HiiTestDriver.h"

#include <cstring>

#include "host/hii/HiiBuilders.h"
#include "host/hii/HiiConfigString.h"
#include "host/hii/HiiInternal.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/DevicePath.h"
#include "platform/Protocol/HiiConfigRouting.h"

namespace host::hii {

namespace {

constexpr UINT64 kSignature = 0x5652445453455448ULL;  // "HTESTDRV"

// The last byte of this GUID and the next is 0 as a placeholder: the constructor writes the
// instance number there.
const EFI_GUID kListGuid = {0x2C8E61A4, 0x7B3D, 0x4F19, {0x9A, 0x52, 0x0E, 0x6D, 0x31, 0xB8, 0x40, 0x00}};
const EFI_GUID kPathGuid = {0x6E1F0B73, 0x45C2, 0x4A8D, {0xB1, 0x07, 0x93, 0x2E, 0x5C, 0x7A, 0x10, 0x00}};

// Has to equal the name of variable store 1 in FormsPackage, because ExtractOne and RouteOne
// compare it with the name in the configuration header.
const std::u16string kBufferName = u"TestData";

// The protocol is located on each call and not cached, so a pointer from before a reset of the
// host services is not reused. Null covers both missing boot services and a missing protocol.
EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  VOID *Interface = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
}

EFI_HII_DATABASE_PROTOCOL *Database() {
  VOID *Interface = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
}

// The order matters: the string ids in FormsPackage are positions in this list counted from 1, so
// 7 is "Off" and 18 is "Hidden text". Both languages need the same number of entries in the same
// order, and a new string belongs at the end.
std::vector<std::u16string> Strings(bool French) {
  return {French ? u"Formset de test" : u"Test Formset",
          French ? u"Aide du formset" : u"Formset help",
          French ? u"Principal" : u"Main",
          u"Options",
          French ? u"Mode" : u"Mode",
          French ? u"Aide" : u"Help",
          French ? u"Arr\u00EAt" : u"Off",
          French ? u"Marche" : u"On",
          French ? u"Activ\u00E9" : u"Enabled",
          French ? u"Nombre" : u"Count",
          French ? u"Nom" : u"Label",
          u"Alpha",
          u"Beta",
          French ? u"Appliquer" : u"Apply",
          French ? u"Plus" : u"More",
          French ? u"Second" : u"Second",
          u"Date",
          French ? u"Texte cach\u00E9" : u"Hidden text"};
}

}  // namespace

const EFI_GUID HiiTestDriver::kFormsetGuid = {
    0x8D7A3E10, 0x52C4, 0x4B6F, {0xA1, 0x9E, 0x3C, 0x70, 0x2B, 0x84, 0xD5, 0x61}};
const EFI_GUID HiiTestDriver::kBufferStoreGuid = {
    0x1F4B9C22, 0x6A0D, 0x4E37, {0x8B, 0x15, 0xC2, 0x94, 0x7E, 0x03, 0x5A, 0xD8}};
const EFI_GUID HiiTestDriver::kNameValueGuid = {
    0xB3205E7C, 0x91FA, 0x4D62, {0x97, 0x4C, 0x18, 0xE5, 0x60, 0x2F, 0xAB, 0x3E}};
const EFI_GUID HiiTestDriver::kEfiStoreGuid = {
    0x45D91A06, 0xC87B, 0x4F2E, {0xB6, 0x38, 0x5D, 0x01, 0xE4, 0x9F, 0x72, 0xC3}};

// The questions on store 1 lie at fixed buffer offsets: one byte each at 0 and 1, two bytes at 2,
// and the text of up to 4 characters at 8, ending at byte 16. For store 2 the same argument is the
// string id of the value's name, 12 for Alpha and 13 for Beta. The hidden text is suppressed while
// the one-of question has the value 1.
std::vector<UINT8> HiiTestDriver::FormsPackage() {
  IfrBuilder Ifr;
  constexpr UINT8 kCallback = EFI_IFR_FLAG_CALLBACK;
  Ifr.FormSet(kFormsetGuid, 1, 2, gEfiHiiPlatformSetupFormsetGuid)
      .DefaultStore(6, EFI_HII_DEFAULT_CLASS_STANDARD)
      .DefaultStore(6, EFI_HII_DEFAULT_CLASS_MANUFACTURING)
      .VarStore(1, kBufferStoreGuid, kBufferSize, "TestData")
      .VarStoreNameValue(2, kNameValueGuid)
      .VarStoreEfi(3, kEfiStoreGuid, 7, 4, "TestEfi")
      .Form(1, 3)
      .Subtitle(4)
      .OneOf(Question(kOneOfQuestion, 5, 6, 1, 0, kCallback), EFI_IFR_NUMERIC_SIZE_1)
      .Option(7, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(8, EFI_IFR_OPTION_DEFAULT_MFG, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .CheckBox(Question(kCheckBoxQuestion, 9, 6, 1, 1, kCallback), EFI_IFR_CHECKBOX_DEFAULT)
      .Numeric(Question(kNumericQuestion, 10, 6, 1, 2, kCallback), EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1)
      .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 5)
      .End()
      .String(Question(kStringQuestion, 11, 6, 1, 8, kCallback), 0, 4)
      .SuppressIf()
      .EqIdVal(kOneOfQuestion, 1)
      .Text(18, 6)
      .End()
      .Numeric(Question(kAlphaQuestion, 12, 6, 2, 12, kCallback), EFI_IFR_NUMERIC_SIZE_2, 0, 0xFFFF, 1)
      .End()
      .Numeric(Question(kBetaQuestion, 13, 6, 2, 13, 0), EFI_IFR_NUMERIC_SIZE_4, 0, 0xFFFFFFFF, 1)
      .End()
      .Action(Question(kActionQuestion, 14, 6, 0, 0, kCallback), 0)
      .Ref(Question(kRefQuestion, 15, 6, 0, 0, 0), 2)
      .End()
      .Form(2, 16)
      .Date(Question(kDateQuestion, 17, 6, 0, 0, 0), QF_DATE_STORAGE_TIME)
      .End()
      .End();
  return Ifr.Package();
}

HiiTestDriver::HiiTestDriver(UINT8 Instance, std::vector<UINT8> Forms) : buffer(kBufferSize, 0) {
  // The names and widths must fit the questions on the name/value store: Alpha is a 2-byte number
  // and Beta a 4-byte one. ExtractOne writes as many bytes as the vector holds.
  nameValues[u"Alpha"] = std::vector<UINT8>(2, 0);
  nameValues[u"Beta"] = std::vector<UINT8>(4, 0);
  // The protocol functions are static and find their object through this context, which stores the
  // object's address. The driver must therefore stay in place while its protocol is installed; a
  // copy's context would still name the original as owner.
  mContext.signature = kSignature;
  mContext.access = {ExtractConfig, RouteConfig, Callback};
  mContext.owner = this;
  // Vendor hardware node with a GUID that names the instance, then the end node.
  EFI_GUID PathGuid = kPathGuid;
  // Drivers with different instance numbers get different device paths, which is what lets
  // ExtractOne and RouteOne turn away a request meant for another instance.
  PathGuid.Data4[7] = Instance;
  // The length is stored low byte first and covers the node's 4-byte header and the 16 bytes of
  // the GUID, 20 in all. The end node consists of its 4-byte header alone.
  mDevicePath = {HARDWARE_DEVICE_PATH, 4 /* vendor */, 20, 0};
  const UINT8 *GuidBytes = reinterpret_cast<const UINT8 *>(&PathGuid);
  mDevicePath.insert(mDevicePath.end(), GuidBytes, GuidBytes + sizeof(EFI_GUID));
  mDevicePath.insert(mDevicePath.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  EFI_GUID ListGuid = kListGuid;
  ListGuid.Data4[7] = Instance;
  // An empty Forms argument selects the built-in formset. Other forms still come with the same two
  // string packages, so their string ids have to fit that list.
  mPackageList = MakePackageList(ListGuid, {Forms.empty() ? FormsPackage() : Forms, MakeStringPackage("en-US", Strings(false)),
                                        MakeStringPackage("fr-FR", Strings(true))});
}

HiiTestDriver::~HiiTestDriver() { Stop(); }

// Installs the device path and config access protocols first, because the package list is
// registered under the handle this creates. The boot services keep pointers to mDevicePath and
// mContext, so neither may move or be resized until Stop.
EFI_STATUS HiiTestDriver::Start() {
  if (gBS == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &mHandle, &gEfiDevicePathProtocolGuid, mDevicePath.data(), &gEfiHiiConfigAccessProtocolGuid,
      &mContext.access, nullptr);
  if (EFI_ERROR(Status)) {
    // The handle is cleared on failure so that Stop, which the destructor also runs, does not try
    // to uninstall something that was not installed.
    mHandle = nullptr;
    return Status;
  }
  Status = Db->NewPackageList(Db, AsList(mPackageList), mHandle, &mHiiHandle);
  // Without its package list the driver is taken down again, so a failed Start leaves no handle
  // behind, and the status returned is that of the list.
  if (EFI_ERROR(Status)) {
    (void)gBS->UninstallMultipleProtocolInterfaces(mHandle, &gEfiDevicePathProtocolGuid,
                                                   mDevicePath.data(),
                                                   &gEfiHiiConfigAccessProtocolGuid,
                                                   &mContext.access, nullptr);  // Undoing our own install.
    mHandle = nullptr;
    mHiiHandle = nullptr;
  }
  return Status;
}

// Undoes Start in reverse order, so the package list goes while its driver handle still exists.
// Both handles are cleared, which makes a second call harmless, such as the one from the
// destructor after an explicit Stop.
void HiiTestDriver::Stop() {
  if (mHiiHandle != nullptr) {
    if (EFI_HII_DATABASE_PROTOCOL *Db = Database()) {
      (void)Db->RemovePackageList(Db, mHiiHandle);  // Gone already when the database was reset.
    }
    mHiiHandle = nullptr;
  }
  if (mHandle != nullptr && gBS != nullptr) {
    (void)gBS->UninstallMultipleProtocolInterfaces(mHandle, &gEfiDevicePathProtocolGuid,
                                                   mDevicePath.data(),
                                                   &gEfiHiiConfigAccessProtocolGuid,
                                                   &mContext.access, nullptr);  // Best effort at teardown.
  }
  mHandle = nullptr;
}

std::u16string HiiTestDriver::BufferConfigHeader() const {
  return BuildConfigHeader(kBufferStoreGuid, kBufferName, mDevicePath);
}

std::u16string HiiTestDriver::NameValueConfigHeader() const {
  // The store has no name of its own, so the name in the header is empty. ExtractOne and RouteOne
  // identify it by GUID alone.
  return BuildConfigHeader(kNameValueGuid, u"", mDevicePath);
}

HiiTestDriver *HiiTestDriver::FromThis(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  if (This == nullptr) {
    return nullptr;
  }
  // Steps back from the access member to the start of the surrounding context. This works only for
  // a pointer to the access member of a Context; the signature then tells whether the owner
  // pointer can be used.
  auto *Ctx = reinterpret_cast<const Context *>(reinterpret_cast<const UINT8 *>(This) -
                                                offsetof(Context, access));
  return Ctx->signature == kSignature ? Ctx->owner : nullptr;
}

// Answers one section of a request. Fault is an offset within this section, which ExtractConfig
// shifts by the section's start to get the position in the full request.
EFI_STATUS HiiTestDriver::ExtractOne(const std::u16string &Request, UINTN &Fault,
                                     std::u16string &Out) {
  ConfigHeader Header;
  UINTN End = 0;
  if (!ParseConfigHeader(Request, 0, Header, End, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<UINT8> Path(mDevicePath);
  if (Header.path != Path) {
    Fault = 0;
    return EFI_NOT_FOUND;
  }
  if (CompareGuid(&Header.guid, &kBufferStoreGuid) && Header.name == kBufferName) {
    std::u16string Full = Request;
    // A header with no elements asks for everything. The numbers are hexadecimal, so WIDTH=10
    // covers 16 bytes, up to the end of the text question at offset 8.
    if (End == Request.size()) {
      Full += u"&OFFSET=0&WIDTH=10";
    }
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
    if (Router == nullptr) {
      return EFI_NOT_READY;
    }
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status =
        Router->BlockToConfig(Router, Full.data(), buffer.data(), buffer.size(), &Config, &Progress);
    if (EFI_ERROR(Status)) {
      // Progress points into Full, which may be longer than Request by the appended element. The
      // offset is therefore cut to the length of Request, or it would name a position the caller's
      // text does not have.
      Fault = (Progress != nullptr && Progress >= Full.data()) ? static_cast<UINTN>(Progress - Full.data()) : 0;
      Fault = std::min<UINTN>(Fault, Request.size());
      return Status;
    }
    Out = Config;
    FreePoolAndClear(&Config);
    return EFI_SUCCESS;
  }
  if (CompareGuid(&Header.guid, &kNameValueGuid)) {
    Out = Request.substr(0, End);
    std::vector<std::pair<UINTN, std::u16string>> Names;
    // Without elements, all stored names are returned in map order. They get End as their
    // position, since they have no place in the request.
    if (End == Request.size()) {
      for (const auto &[Name, Value] : nameValues) {
        Names.push_back({End, Name});
      }
    }
    UINTN Position = End;
    while (Position < Request.size()) {
      // Position stands on an ampersand and Next on the following one or the end. With End at 40,
      // "&Alpha&Beta" gives Alpha at 40 and Beta at 46, and these are the offsets reported for an
      // unknown name.
      UINTN Next = Request.find(u'&', Position + 1);
      Next = Next == std::u16string::npos ? Request.size() : Next;
      if (Next > Position + 1) {  // An empty element (a trailing '&') names nothing.
        Names.push_back({Position, Request.substr(Position + 1, Next - Position - 1)});
      }
      Position = Next;
    }
    for (const auto &[At, Name] : Names) {
      auto It = nameValues.find(Name);
      if (It == nameValues.end()) {
        Fault = At;
        return EFI_NOT_FOUND;
      }
      Out += u"&" + Name + u"=" + HexNumber(It->second.data(), It->second.size());
    }
    return EFI_SUCCESS;
  }
  Fault = 0;
  return EFI_NOT_FOUND;
}

EFI_STATUS HiiTestDriver::RouteOne(const std::u16string &Config, UINTN &Fault) {
  ConfigHeader Header;
  UINTN End = 0;
  if (!ParseConfigHeader(Config, 0, Header, End, Fault)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Header.path != mDevicePath) {
    Fault = 0;
    return EFI_NOT_FOUND;
  }
  if (CompareGuid(&Header.guid, &kBufferStoreGuid) && Header.name == kBufferName) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = Routing();
    if (Router == nullptr) {
      return EFI_NOT_READY;
    }
    std::u16string Copy = Config;
    // The router works on a copy that starts with the current contents. Bytes the configuration
    // does not mention keep their values, and a failed conversion leaves buffer as it was.
    std::vector<UINT8> Block = buffer;
    UINTN Size = Block.size();
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Router->ConfigToBlock(Router, Copy.data(), Block.data(), &Size, &Progress);
    if (EFI_ERROR(Status)) {
      Fault = (Progress != nullptr && Progress >= Copy.data()) ? static_cast<UINTN>(Progress - Copy.data()) : 0;
      return Status;
    }
    buffer = Block;
    return EFI_SUCCESS;
  }
  if (CompareGuid(&Header.guid, &kNameValueGuid)) {
    // A value needs at least one digit.
    return ApplyNameValueElements(Config, End, nameValues, Fault,
                                  [](const std::u16string &Digits, UINTN Width, std::vector<UINT8> &Out) {
                                    return ReadHexNumber(Digits, Width, Out) && !Digits.empty();
                                  });
  }
  Fault = 0;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI HiiTestDriver::ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                               const CHAR16 *Request, EFI_STRING *Progress,
                                               EFI_STRING *Results) {
  HiiTestDriver *Self = FromThis(This);
  if (Self == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = ProgressAt(Request, 0);
  // A null request stands for both stores, so their bare headers are joined into one request and
  // each section then returns its full contents.
  std::u16string All = Request != nullptr
                           ? std::u16string(Request)
                           : Self->BufferConfigHeader() + u"&" + Self->NameValueConfigHeader();
  // Recorded before the request is checked, so malformed requests show up in the list too. A null
  // request is recorded as an empty string instead of the text built in its place.
  Self->extractRequests.push_back(Request != nullptr ? All : std::u16string());
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!SplitMultiConfig(All, Sections, Fault)) {
    if (Request != nullptr) {
      *Progress = ProgressAt(Request, Fault);
    }
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Joined;
  for (const ConfigSection &Section : Sections) {
    // ExtractOne expects a header at offset 0, so each section is cut out. If the second section
    // starts at 50 and fails at its offset 12, Progress points to 62.
    std::u16string Piece = All.substr(Section.start, Section.end - Section.start);
    std::u16string Out;
    EFI_STATUS Status = Self->ExtractOne(Piece, Fault, Out);
    if (EFI_ERROR(Status)) {
      if (Request != nullptr) {
        *Progress = ProgressAt(Request, Section.start + Fault);
      }
      // The first failing section ends the call, and what earlier sections produced is dropped:
      // *Results is still null.
      return Status;
    }
    Joined += (Joined.empty() ? u"" : u"&") + Out;
  }
  *Results = PoolString(Joined);
  if (*Results == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Request != nullptr) {
    *Progress = ProgressAt(Request, All.size());
  }
  return EFI_SUCCESS;
}

// Sections are applied in order, each by RouteOne. When a later one fails, the earlier ones have
// already been stored, and Progress shows how far the call came.
EFI_STATUS EFIAPI HiiTestDriver::RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                             const CHAR16 *Configuration, EFI_STRING *Progress) {
  HiiTestDriver *Self = FromThis(This);
  if (Self == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ProgressAt(Configuration, 0);
  if (Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string All(Configuration);
  Self->routeRequests.push_back(All);
  std::vector<ConfigSection> Sections;
  UINTN Fault = 0;
  if (!SplitMultiConfig(All, Sections, Fault)) {
    *Progress = ProgressAt(Configuration, Fault);
    return EFI_INVALID_PARAMETER;
  }
  for (const ConfigSection &Section : Sections) {
    std::u16string Piece = All.substr(Section.start, Section.end - Section.start);
    EFI_STATUS Status = Self->RouteOne(Piece, Fault);
    if (EFI_ERROR(Status)) {
      *Progress = ProgressAt(Configuration, Section.start + Fault);
      return Status;
    }
  }
  *Progress = ProgressAt(Configuration, All.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HiiTestDriver::Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                          EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                          UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                          EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  HiiTestDriver *Self = FromThis(This);
  if (Self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CallbackRecord Record{Action, QuestionId, Type, {}};
  // The record holds a copy of the value as it came in, taken before the hook runs, since the hook
  // gets the caller's pointer and may change the value. A null Value is recorded as a zeroed one.
  if (Value != nullptr) {
    Record.value = *Value;
  }
  Self->callbacks.push_back(Record);
  if (Self->onCallback) {
    Self->onCallback(Action, QuestionId, Value);
  }
  // The action request and the status are read after the hook has run, so a hook can set them for
  // the very call it is handling.
  if (ActionRequest != nullptr) {
    *ActionRequest = Self->actionRequest;
  }
  return Self->callbackStatus;
}

}  // namespace host::hii
