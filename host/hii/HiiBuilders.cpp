// Builders of IFR, string packages and package lists.
#include "host/hii/HiiBuilders.h"

namespace host::hii {

namespace {

// Serialises HII data as the packed bytes that firmware parses. The appending methods of the
// builder add opcodes to one byte vector in call order and return the builder for chaining; fixed
// records go through Op, variable-length ones are assembled as bytes and go through Sized. Scopes
// are not tracked, so the caller has to pair each opened scope with End(). Package wraps the
// stream in a package header, and the free functions build string packages and join finished
// packages into a list. Headers holding a total length are written last, over space reserved at
// the front.
void PutHeader(std::vector<UINT8> &Out, UINTN Length, UINT8 Type) {
  UINT32 Header = static_cast<UINT32>(Length) | (static_cast<UINT32>(Type) << 24);
  std::memcpy(Out.data(), &Header, 4);
}

// Writes the range of ONE_OF and NUMERIC in the width of SizeFlags; returns the opcode length.
UINTN PutRange(MINMAXSTEP_DATA &Data, UINT8 SizeFlags, UINT64 Min, UINT64 Max, UINT64 Step) {
  // Only the width bits select the layout; other flag bits are ignored here, though the callers
  // store SizeFlags whole. The 14 bytes common to all widths are the opcode header (2), the
  // question header (11) and the flags (1), so a one-byte range gives 17 and an eight-byte range
  // 38. Values wider than the chosen width lose their high bytes.
  switch (SizeFlags & EFI_IFR_NUMERIC_SIZE) {
    case EFI_IFR_NUMERIC_SIZE_1:
      Data.u8 = {static_cast<UINT8>(Min), static_cast<UINT8>(Max), static_cast<UINT8>(Step)};
      return 14 + 3;
    case EFI_IFR_NUMERIC_SIZE_2:
      Data.u16 = {static_cast<UINT16>(Min), static_cast<UINT16>(Max), static_cast<UINT16>(Step)};
      return 14 + 6;
    case EFI_IFR_NUMERIC_SIZE_4:
      Data.u32 = {static_cast<UINT32>(Min), static_cast<UINT32>(Max), static_cast<UINT32>(Step)};
      return 14 + 12;
    default:
      Data.u64 = {Min, Max, Step};
      return 14 + 24;
  }
}

// Number of value bytes that belong in an OPTION or DEFAULT record of this type. Types not listed,
// the 64-bit number among them, take the full 8 bytes that the callers copy in.
UINTN ValueWidth(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      return 4;
    case EFI_IFR_TYPE_TIME:
      return 3;
    default:
      return 8;
  }
}

}  // namespace

IfrBuilder &IfrBuilder::Bare(UINT8 OpCode, bool Scope) {
  return Op(OpCode, EFI_IFR_BARE_EXPRESSION{}, Scope);
}

// Bytes go in verbatim, so they must already contain complete opcodes with their own headers;
// neither length nor scope is adjusted.
IfrBuilder &IfrBuilder::Raw(const std::vector<UINT8> &Bytes) {
  mBytes.insert(mBytes.end(), Bytes.begin(), Bytes.end());
  return *this;
}

IfrBuilder &IfrBuilder::FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                                const EFI_GUID &ClassGuid) {
  EFI_IFR_FORM_SET Record{};
  Record.Guid = Guid;
  Record.FormSetTitle = Title;
  Record.Help = Help;
  // The low bits of Flags count the class GUIDs in the record, so this must stay in step with the
  // single ClassGuid entry filled below.
  Record.Flags = 1;
  Record.ClassGuid[0] = ClassGuid;
  return Op(EFI_IFR_FORM_SET_OP, Record, true);
}

IfrBuilder &IfrBuilder::Form(EFI_FORM_ID FormId, EFI_STRING_ID Title) {
  return Op(EFI_IFR_FORM_OP, EFI_IFR_FORM{{}, FormId, Title}, true);
}

IfrBuilder &IfrBuilder::VarStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT16 Size,
                                 const char *Name) {
  // Record has to come first, because Op writes the opcode header at the start of whatever it is
  // given. More gives the name room beyond the end of the declared record.
  struct {
    EFI_IFR_VARSTORE Record;
    char More[64];
  } Buffer{};
  UINTN NameLength = std::strlen(Name);
  Buffer.Record.Guid = Guid;
  Buffer.Record.VarStoreId = Id;
  Buffer.Record.Size = Size;
  std::memcpy(Buffer.Record.Name, Name, NameLength);  // The terminator is the zeroed byte after.
  // The length stops after the name's terminator, so the unused tail is not emitted. The name
  // starts at offset 22, and "Setup" therefore gives 22 + 5 + 1 = 28 bytes.
  return Op(EFI_IFR_VARSTORE_OP, Buffer, false, offsetof(EFI_IFR_VARSTORE, Name) + NameLength + 1);
}

IfrBuilder &IfrBuilder::VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT32 Attributes,
                                    UINT16 Size, const char *Name) {
  struct {
    EFI_IFR_VARSTORE_EFI Record;
    char More[64];
  } Buffer{};
  UINTN NameLength = std::strlen(Name);
  Buffer.Record.VarStoreId = Id;
  Buffer.Record.Guid = Guid;
  Buffer.Record.Attributes = Attributes;
  Buffer.Record.Size = Size;
  std::memcpy(Buffer.Record.Name, Name, NameLength);
  // Attributes make this record's fixed part longer than that of a plain VARSTORE: the name starts
  // at offset 26, so "Setup" gives 32 bytes.
  return Op(EFI_IFR_VARSTORE_EFI_OP, Buffer, false,
            offsetof(EFI_IFR_VARSTORE_EFI, Name) + NameLength + 1);
}

IfrBuilder &IfrBuilder::VarStoreNameValue(EFI_VARSTORE_ID Id, const EFI_GUID &Guid) {
  EFI_IFR_VARSTORE_NAME_VALUE Record{};
  Record.VarStoreId = Id;
  Record.Guid = Guid;
  return Op(EFI_IFR_VARSTORE_NAME_VALUE_OP, Record);
}

IfrBuilder &IfrBuilder::DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID Id) {
  return Op(EFI_IFR_DEFAULTSTORE_OP, EFI_IFR_DEFAULTSTORE{{}, Name, Id});
}

IfrBuilder &IfrBuilder::Subtitle(EFI_STRING_ID Prompt, bool Scope) {
  return Op(EFI_IFR_SUBTITLE_OP, EFI_IFR_SUBTITLE{{}, {Prompt, 0}, 0}, Scope);
}

IfrBuilder &IfrBuilder::Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo) {
  return Op(EFI_IFR_TEXT_OP, EFI_IFR_TEXT{{}, {Prompt, Help}, TextTwo});
}

// The scope stays open for the Option and Default opcodes of this question until End(). Passing
// PutRange's length drops the part of the range union that the chosen width does not use.
IfrBuilder &IfrBuilder::OneOf(const EFI_IFR_QUESTION_HEADER &Q, UINT8 SizeFlags, UINT64 Min,
                              UINT64 Max, UINT64 Step) {
  EFI_IFR_ONE_OF Record{};
  Record.Question = Q;
  Record.Flags = SizeFlags;
  UINTN Length = PutRange(Record.data, SizeFlags, Min, Max, Step);
  return Op(EFI_IFR_ONE_OF_OP, Record, true, Length);
}

IfrBuilder &IfrBuilder::Numeric(const EFI_IFR_QUESTION_HEADER &Q, UINT8 SizeFlags, UINT64 Min,
                                UINT64 Max, UINT64 Step) {
  EFI_IFR_NUMERIC Record{};
  Record.Question = Q;
  Record.Flags = SizeFlags;
  UINTN Length = PutRange(Record.data, SizeFlags, Min, Max, Step);
  return Op(EFI_IFR_NUMERIC_OP, Record, true, Length);
}

IfrBuilder &IfrBuilder::Option(EFI_STRING_ID Text, UINT8 Flags, UINT8 Type, UINT64 Value) {
  EFI_IFR_ONE_OF_OPTION Record{};
  Record.Option = Text;
  Record.Flags = Flags;
  Record.Type = Type;
  // All 8 bytes are copied, then the length below keeps the low ones, which come first in
  // little-endian order. Value 0x0102 as a 16-bit number is emitted as 02 01, in a record of 6 + 2
  // = 8 bytes.
  std::memcpy(&Record.Value, &Value, sizeof(Value));
  return Op(EFI_IFR_ONE_OF_OPTION_OP, Record, false,
            offsetof(EFI_IFR_ONE_OF_OPTION, Value) + ValueWidth(Type));
}

// No scope is opened here, so opcodes appended next are siblings of the checkbox and no End()
// belongs to it.
IfrBuilder &IfrBuilder::CheckBox(const EFI_IFR_QUESTION_HEADER &Q, UINT8 Flags) {
  return Op(EFI_IFR_CHECKBOX_OP, EFI_IFR_CHECKBOX{{}, Q, Flags});
}

IfrBuilder &IfrBuilder::String(const EFI_IFR_QUESTION_HEADER &Q, UINT8 MinSize, UINT8 MaxSize) {
  return Op(EFI_IFR_STRING_OP, EFI_IFR_STRING{{}, Q, MinSize, MaxSize, 0});
}

IfrBuilder &IfrBuilder::Password(const EFI_IFR_QUESTION_HEADER &Q, UINT16 MinSize, UINT16 MaxSize) {
  return Op(EFI_IFR_PASSWORD_OP, EFI_IFR_PASSWORD{{}, Q, MinSize, MaxSize});
}

// Opens a scope like OneOf: the options appended before End() are the entries of the list.
IfrBuilder &IfrBuilder::OrderedList(const EFI_IFR_QUESTION_HEADER &Q, UINT8 MaxContainers) {
  return Op(EFI_IFR_ORDERED_LIST_OP, EFI_IFR_ORDERED_LIST{{}, Q, MaxContainers, 0}, true);
}

IfrBuilder &IfrBuilder::Date(const EFI_IFR_QUESTION_HEADER &Q, UINT8 Flags) {
  return Op(EFI_IFR_DATE_OP, EFI_IFR_DATE{{}, Q, Flags});
}

IfrBuilder &IfrBuilder::Time(const EFI_IFR_QUESTION_HEADER &Q, UINT8 Flags) {
  return Op(EFI_IFR_TIME_OP, EFI_IFR_TIME{{}, Q, Flags});
}

IfrBuilder &IfrBuilder::Action(const EFI_IFR_QUESTION_HEADER &Q, EFI_STRING_ID QuestionConfig) {
  return Op(EFI_IFR_ACTION_OP, EFI_IFR_ACTION{{}, Q, QuestionConfig});
}

IfrBuilder &IfrBuilder::Ref(const EFI_IFR_QUESTION_HEADER &Q, EFI_FORM_ID FormId) {
  return Op(EFI_IFR_REF_OP, EFI_IFR_REF{{}, Q, FormId});
}

// Applies to the question whose scope is open, so it has to be appended before that question's
// End(). The value is cut to its type's width as in Option, after a fixed part of 5 bytes.
IfrBuilder &IfrBuilder::Default(EFI_DEFAULT_ID Id, UINT8 Type, UINT64 Value) {
  EFI_IFR_DEFAULT Record{};
  Record.DefaultId = Id;
  Record.Type = Type;
  std::memcpy(&Record.Value, &Value, sizeof(Value));
  return Op(EFI_IFR_DEFAULT_OP, Record, false, offsetof(EFI_IFR_DEFAULT, Value) + ValueWidth(Type));
}

IfrBuilder &IfrBuilder::EqIdVal(EFI_QUESTION_ID Q, UINT16 Value) {
  return Op(EFI_IFR_EQ_ID_VAL_OP, EFI_IFR_EQ_ID_VAL{{}, Q, Value});
}

IfrBuilder &IfrBuilder::Uint8(UINT8 Value) { return Op(EFI_IFR_UINT8_OP, EFI_IFR_UINT8{{}, Value}); }

IfrBuilder &IfrBuilder::GuidClass(UINT8 ExtendOpCode, UINT16 Value) {
  return Op(EFI_IFR_GUID_OP, EFI_IFR_GUID_CLASS{{}, gEfiIfrTianoGuid, ExtendOpCode, Value});
}

IfrBuilder &IfrBuilder::Guid(const EFI_GUID &Guid, const std::vector<UINT8> &Data, bool Scope) {
  // The two header bytes stay zero until Sized fills them in. The fixed part is 18 bytes, so 3
  // bytes of Data make an opcode of 21.
  std::vector<UINT8> Bytes(sizeof(EFI_IFR_GUID), 0);
  std::memcpy(Bytes.data() + offsetof(EFI_IFR_GUID, Guid), &Guid, sizeof(Guid));
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  return Sized(EFI_IFR_GUID_OP, Bytes, Scope);
}

IfrBuilder &IfrBuilder::FormMap(EFI_FORM_ID FormId, const std::vector<EFI_IFR_FORM_MAP_METHOD> &Methods) {
  // Starts from the fixed part alone, 4 bytes, and adds 18 bytes for each method. Six methods give
  // 112 bytes; a seventh would give 130, past what the length field holds.
  std::vector<UINT8> Bytes(offsetof(EFI_IFR_FORM_MAP, Methods), 0);
  std::memcpy(Bytes.data() + offsetof(EFI_IFR_FORM_MAP, FormId), &FormId, sizeof(FormId));
  for (const EFI_IFR_FORM_MAP_METHOD &Method : Methods) {
    const UINT8 *At = reinterpret_cast<const UINT8 *>(&Method);
    Bytes.insert(Bytes.end(), At, At + sizeof(Method));
  }
  return Sized(EFI_IFR_FORM_MAP_OP, Bytes, true);
}

IfrBuilder &IfrBuilder::ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_DEFAULT_ID DefaultId) {
  return Op(EFI_IFR_RESET_BUTTON_OP, EFI_IFR_RESET_BUTTON{{}, {Prompt, Help}, DefaultId});
}

IfrBuilder &IfrBuilder::Refresh(UINT8 Interval) {
  return Op(EFI_IFR_REFRESH_OP, EFI_IFR_REFRESH{{}, Interval});
}

IfrBuilder &IfrBuilder::RefreshId(const EFI_GUID &Group) {
  return Op(EFI_IFR_REFRESH_ID_OP, EFI_IFR_REFRESH_ID{{}, Group});
}

IfrBuilder &IfrBuilder::VarStoreDevice(EFI_STRING_ID DevicePath) {
  return Op(EFI_IFR_VARSTORE_DEVICE_OP, EFI_IFR_VARSTORE_DEVICE{{}, DevicePath});
}

IfrBuilder &IfrBuilder::InconsistentIf(EFI_STRING_ID Error) {
  return Op(EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_INCONSISTENT_IF{{}, Error}, true);
}

IfrBuilder &IfrBuilder::NoSubmitIf(EFI_STRING_ID Error) {
  return Op(EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_NO_SUBMIT_IF{{}, Error}, true);
}

IfrBuilder &IfrBuilder::WarningIf(EFI_STRING_ID Warning, UINT8 TimeOut) {
  return Op(EFI_IFR_WARNING_IF_OP, EFI_IFR_WARNING_IF{{}, Warning, TimeOut}, true);
}

IfrBuilder &IfrBuilder::QuestionRef1(EFI_QUESTION_ID Question) {
  return Op(EFI_IFR_QUESTION_REF1_OP, EFI_IFR_QUESTION_REF1{{}, Question});
}

IfrBuilder &IfrBuilder::EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second) {
  return Op(EFI_IFR_EQ_ID_ID_OP, EFI_IFR_EQ_ID_ID{{}, First, Second});
}

// The operand count is stored as well as implied by the opcode's length, so both come from Values.
// With 6 fixed bytes and 2 for each value, three values make 12 bytes and 60 values are the most
// that fit.
IfrBuilder &IfrBuilder::EqIdValList(EFI_QUESTION_ID Question, const std::vector<UINT16> &Values) {
  std::vector<UINT8> Bytes(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList), 0);
  UINT16 Count = static_cast<UINT16>(Values.size());
  std::memcpy(Bytes.data() + offsetof(EFI_IFR_EQ_ID_VAL_LIST, QuestionId), &Question, 2);
  std::memcpy(Bytes.data() + offsetof(EFI_IFR_EQ_ID_VAL_LIST, ListLength), &Count, 2);
  for (UINT16 Value : Values) {
    // Low byte first: 0x1234 is stored as 34 12.
    Bytes.push_back(static_cast<UINT8>(Value));
    Bytes.push_back(static_cast<UINT8>(Value >> 8));
  }
  return Sized(EFI_IFR_EQ_ID_VAL_LIST_OP, Bytes, false);
}

// The method called, not the value's size, decides the width of the constant in the stream.
IfrBuilder &IfrBuilder::Uint16(UINT16 Value) { return Op(EFI_IFR_UINT16_OP, EFI_IFR_UINT16{{}, Value}); }
IfrBuilder &IfrBuilder::Uint32(UINT32 Value) { return Op(EFI_IFR_UINT32_OP, EFI_IFR_UINT32{{}, Value}); }
IfrBuilder &IfrBuilder::Uint64(UINT64 Value) { return Op(EFI_IFR_UINT64_OP, EFI_IFR_UINT64{{}, Value}); }

IfrBuilder &IfrBuilder::StringRef1(EFI_STRING_ID String) {
  return Op(EFI_IFR_STRING_REF1_OP, EFI_IFR_STRING_REF1{{}, String});
}

// Shares its opcode with Default but uses the record without an inline value. The opcodes appended
// before End() supply the value instead.
IfrBuilder &IfrBuilder::DefaultExpression(EFI_DEFAULT_ID Id, UINT8 Type) {
  return Op(EFI_IFR_DEFAULT_OP, EFI_IFR_DEFAULT_2{{}, Id, Type}, true);
}

IfrBuilder &IfrBuilder::DefaultBuffer(EFI_DEFAULT_ID Id, const std::vector<UINT8> &Bytes) {
  // The buffer's bytes follow the 5-byte fixed part directly. No separate count is stored, so a
  // reader gets their number from the opcode's length.
  std::vector<UINT8> Record(sizeof(EFI_IFR_DEFAULT_2), 0);
  std::memcpy(Record.data() + offsetof(EFI_IFR_DEFAULT_2, DefaultId), &Id, 2);
  Record[offsetof(EFI_IFR_DEFAULT_2, Type)] = EFI_IFR_TYPE_BUFFER;
  Record.insert(Record.end(), Bytes.begin(), Bytes.end());
  return Sized(EFI_IFR_DEFAULT_OP, Record, false);
}

// Bytes is taken by value so that its header can be patched without touching the caller's copy. It
// must hold at least the two header bytes.
IfrBuilder &IfrBuilder::Sized(UINT8 OpCode, std::vector<UINT8> Bytes, bool Scope) {
  Bytes[0] = OpCode;
  // Length takes the low 7 bits and scope the top bit: 21 bytes with a scope give 0x15 | 0x80 =
  // 0x95. The mask keeps an oversized length from setting the scope bit.
  Bytes[1] = static_cast<UINT8>((Bytes.size() & 0x7F) | (Scope ? 0x80 : 0));
  mBytes.insert(mBytes.end(), Bytes.begin(), Bytes.end());
  return *this;
}

// Works on a copy of the stream, so the builder can go on being extended afterwards. Scopes still
// open are not closed here.
std::vector<UINT8> IfrBuilder::Package() const { return MakePackage(EFI_HII_PACKAGE_FORMS, mBytes); }

EFI_IFR_QUESTION_HEADER Question(EFI_QUESTION_ID Id, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                 EFI_VARSTORE_ID VarStore, UINT16 VarStoreInfo, UINT8 Flags) {
  EFI_IFR_QUESTION_HEADER Q{};
  Q.Header = {Prompt, Help};
  Q.QuestionId = Id;
  Q.VarStoreId = VarStore;
  // VarStoreInfo is a union of a byte offset and a name's string id, both 16 bits wide, so for a
  // name/value store the same argument carries the string id.
  Q.VarStoreInfo.VarOffset = VarStoreInfo;
  Q.Flags = Flags;
  return Q;
}

std::vector<UINT8> MakeStringPackage(const char *Language, const std::vector<std::u16string> &Strings,
                                 EFI_STRING_ID LanguageName) {
  constexpr UINTN kFixed = offsetof(EFI_HII_STRING_PACKAGE_HDR, Language);
  UINTN LanguageLength = std::strlen(Language);
  // The fixed part is 46 bytes, and the zero fill supplies the language's terminator: "en-US"
  // gives a header of 46 + 5 + 1 = 52 bytes.
  std::vector<UINT8> Out(kFixed + LanguageLength + 1, 0);
  std::memcpy(Out.data() + kFixed, Language, LanguageLength);
  UINT32 HdrSize = static_cast<UINT32>(Out.size());
  std::memcpy(Out.data() + 4, &HdrSize, 4);
  // The offset of the string blocks equals the header size because the blocks start right behind
  // the language.
  std::memcpy(Out.data() + 8, &HdrSize, 4);
  std::memcpy(Out.data() + offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName), &LanguageName, 2);
  // Blocks carry no ids; a string's id follows from its position. An empty string therefore still
  // needs its block, of three bytes, or later ids would shift.
  for (const std::u16string &Text : Strings) {
    Out.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (CHAR16 Unit : Text) {
      Out.push_back(static_cast<UINT8>(Unit));
      Out.push_back(static_cast<UINT8>(Unit >> 8));
    }
    Out.push_back(0);
    Out.push_back(0);
  }
  Out.push_back(EFI_HII_SIBT_END);
  // The length is known only now and includes the header. With "en-US" and the one string "Hi", it
  // is 52 + 7 + 1 = 60.
  PutHeader(Out, Out.size(), EFI_HII_PACKAGE_STRINGS);
  return Out;
}

// The first four bytes are reserved for the header and counted in its length, so a 10-byte body
// gives a package length of 14.
std::vector<UINT8> MakePackage(UINT8 Type, const std::vector<UINT8> &Body) {
  std::vector<UINT8> Out(sizeof(EFI_HII_PACKAGE_HEADER));
  Out.insert(Out.end(), Body.begin(), Body.end());
  PutHeader(Out, Out.size(), Type);
  return Out;
}

// Packages are joined as they are, so each must already carry its own header, as the results of
// MakePackage and MakeStringPackage do.
std::vector<UINT8> MakePackageList(const EFI_GUID &Guid, const std::vector<std::vector<UINT8>> &Packages) {
  std::vector<UINT8> Out(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  for (const auto &Pkg : Packages) {
    Out.insert(Out.end(), Pkg.begin(), Pkg.end());
  }
  std::vector<UINT8> End(sizeof(EFI_HII_PACKAGE_HEADER));
  PutHeader(End, End.size(), EFI_HII_PACKAGE_END);
  Out.insert(Out.end(), End.begin(), End.end());
  // Built after the END package is in place, since the list's length covers it and the list header
  // too: one 14-byte package gives 20 + 14 + 4 = 38.
  EFI_HII_PACKAGE_LIST_HEADER Header{Guid, static_cast<UINT32>(Out.size())};
  std::memcpy(Out.data(), &Header, sizeof(Header));
  return Out;
}

}  // namespace host::hii
