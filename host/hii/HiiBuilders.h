// Small builders of HII data for the emulated board's drivers and for tests: IFR opcode streams
// and FORMS packages, string packages, and package lists.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/Uefi/UefiInternalFormRepresentation.h"

namespace host::hii {

// Appends IFR opcodes; a method that opens a scope is closed by End().
class IfrBuilder {
 public:
  // Any opcode: the record's header is filled in (opcode, length, scope).
  template <typename T>
  IfrBuilder &Op(UINT8 OpCode, T Record, bool Scope = false, UINTN Length = sizeof(T)) {
    auto *Header = reinterpret_cast<EFI_IFR_OP_HEADER *>(&Record);
    Header->OpCode = OpCode;
    Header->Length = static_cast<UINT8>(Length);
    Header->Scope = Scope ? 1 : 0;
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Record);
    mBytes.insert(mBytes.end(), Bytes, Bytes + Length);
    return *this;
  }
  IfrBuilder &Bare(UINT8 OpCode, bool Scope = false);
  IfrBuilder &Raw(const std::vector<UINT8> &Bytes);
  IfrBuilder &End() { return Bare(EFI_IFR_END_OP); }

  IfrBuilder &FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                      const EFI_GUID &ClassGuid);
  IfrBuilder &Form(EFI_FORM_ID FormId, EFI_STRING_ID Title);
  IfrBuilder &VarStore(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT16 Size, const char *Name);
  IfrBuilder &VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT32 Attributes, UINT16 Size,
                          const char *Name);
  IfrBuilder &VarStoreNameValue(EFI_VARSTORE_ID Id, const EFI_GUID &Guid);
  IfrBuilder &DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID Id);
  IfrBuilder &Subtitle(EFI_STRING_ID Prompt, bool Scope = false);
  IfrBuilder &Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo = 0);
  // ONE_OF and NUMERIC open a scope; SizeFlags is EFI_IFR_NUMERIC_SIZE_*.
  IfrBuilder &OneOf(const EFI_IFR_QUESTION_HEADER &Question, UINT8 SizeFlags, UINT64 Min = 0,
                    UINT64 Max = 0, UINT64 Step = 0);
  IfrBuilder &Numeric(const EFI_IFR_QUESTION_HEADER &Question, UINT8 SizeFlags, UINT64 Min,
                      UINT64 Max, UINT64 Step);
  IfrBuilder &Option(EFI_STRING_ID Text, UINT8 Flags, UINT8 Type, UINT64 Value);
  IfrBuilder &CheckBox(const EFI_IFR_QUESTION_HEADER &Question, UINT8 Flags);
  IfrBuilder &String(const EFI_IFR_QUESTION_HEADER &Question, UINT8 MinSize, UINT8 MaxSize);
  IfrBuilder &Password(const EFI_IFR_QUESTION_HEADER &Question, UINT16 MinSize, UINT16 MaxSize);
  IfrBuilder &OrderedList(const EFI_IFR_QUESTION_HEADER &Question, UINT8 MaxContainers);
  IfrBuilder &Date(const EFI_IFR_QUESTION_HEADER &Question, UINT8 Flags);
  IfrBuilder &Time(const EFI_IFR_QUESTION_HEADER &Question, UINT8 Flags);
  IfrBuilder &Action(const EFI_IFR_QUESTION_HEADER &Question, EFI_STRING_ID QuestionConfig);
  IfrBuilder &Ref(const EFI_IFR_QUESTION_HEADER &Question, EFI_FORM_ID FormId);
  IfrBuilder &Default(EFI_DEFAULT_ID Id, UINT8 Type, UINT64 Value);
  IfrBuilder &SuppressIf() { return Bare(EFI_IFR_SUPPRESS_IF_OP, true); }
  IfrBuilder &GrayOutIf() { return Bare(EFI_IFR_GRAY_OUT_IF_OP, true); }
  IfrBuilder &DisableIf() { return Bare(EFI_IFR_DISABLE_IF_OP, true); }
  IfrBuilder &EqIdVal(EFI_QUESTION_ID Question, UINT16 Value);
  IfrBuilder &Uint8(UINT8 Value);
  IfrBuilder &True() { return Bare(EFI_IFR_TRUE_OP); }
  IfrBuilder &False() { return Bare(EFI_IFR_FALSE_OP); }
  IfrBuilder &GuidClass(UINT8 ExtendOpCode, UINT16 Value);
  // A GUID opcode with data of its own after the GUID.
  IfrBuilder &Guid(const EFI_GUID &Guid, const std::vector<UINT8> &Data = {}, bool Scope = false);
  IfrBuilder &FormMap(EFI_FORM_ID FormId, const std::vector<EFI_IFR_FORM_MAP_METHOD> &Methods);
  IfrBuilder &ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_DEFAULT_ID DefaultId);
  IfrBuilder &Locked() { return Bare(EFI_IFR_LOCKED_OP); }
  IfrBuilder &Refresh(UINT8 Interval);
  IfrBuilder &RefreshId(const EFI_GUID &Group);
  IfrBuilder &VarStoreDevice(EFI_STRING_ID DevicePath);
  // INCONSISTENT_IF, NO_SUBMIT_IF and WARNING_IF open a scope for their expression.
  IfrBuilder &InconsistentIf(EFI_STRING_ID Error);
  IfrBuilder &NoSubmitIf(EFI_STRING_ID Error);
  IfrBuilder &WarningIf(EFI_STRING_ID Warning, UINT8 TimeOut);
  IfrBuilder &Rule(UINT8 RuleId) { return Op(EFI_IFR_RULE_OP, EFI_IFR_RULE{{}, RuleId}, true); }
  IfrBuilder &RuleRef(UINT8 RuleId) { return Op(EFI_IFR_RULE_REF_OP, EFI_IFR_RULE_REF{{}, RuleId}); }
  IfrBuilder &QuestionRef1(EFI_QUESTION_ID Question);
  IfrBuilder &EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second);
  IfrBuilder &EqIdValList(EFI_QUESTION_ID Question, const std::vector<UINT16> &Values);
  IfrBuilder &Uint16(UINT16 Value);
  IfrBuilder &Uint32(UINT32 Value);
  IfrBuilder &Uint64(UINT64 Value);
  IfrBuilder &StringRef1(EFI_STRING_ID String);
  // A DEFAULT whose value is the expression of its scope (closed by End()).
  IfrBuilder &DefaultExpression(EFI_DEFAULT_ID Id, UINT8 Type);
  // A DEFAULT of type BUFFER with the given bytes.
  IfrBuilder &DefaultBuffer(EFI_DEFAULT_ID Id, const std::vector<UINT8> &Bytes);
  IfrBuilder &Value() { return Bare(EFI_IFR_VALUE_OP, true); }

  const std::vector<UINT8> &Bytes() const { return mBytes; }
  // The opcodes as a FORMS package.
  std::vector<UINT8> Package() const;

 private:
  // An opcode of variable length from its bytes (the header's two bytes are filled in); the
  // caller keeps it below 128 bytes.
  IfrBuilder &Sized(UINT8 OpCode, std::vector<UINT8> Bytes, bool Scope);

  std::vector<UINT8> mBytes;
};

// A question header for the builders.
EFI_IFR_QUESTION_HEADER Question(EFI_QUESTION_ID Id, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                 EFI_VARSTORE_ID VarStore, UINT16 VarStoreInfo, UINT8 Flags = 0);

// A string package of UCS-2 blocks: Strings[0] gets id 1.
std::vector<UINT8> MakeStringPackage(const char *Language, const std::vector<std::u16string> &Strings,
                                 EFI_STRING_ID LanguageName = 0);

// A package of any type from its body (the header is made).
std::vector<UINT8> MakePackage(UINT8 Type, const std::vector<UINT8> &Body);

// A package list of the given packages, with an END package.
std::vector<UINT8> MakePackageList(const EFI_GUID &Guid, const std::vector<std::vector<UINT8>> &Packages);

inline const EFI_HII_PACKAGE_LIST_HEADER *AsList(const std::vector<UINT8> &Bytes) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Bytes.data());
}

}  // namespace host::hii
