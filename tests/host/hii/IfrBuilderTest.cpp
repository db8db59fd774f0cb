// The IFR builder makes opcodes of the UEFI lengths, with balanced scopes, that the database takes.
#include <map>

#include "tests/host/hii/HiiTestSupport.h"

namespace hiitest {
namespace {

using namespace host::hii;

// Checks the IFR builder's output in two ways. One test builds a large form set and walks its
// bytes opcode by opcode, comparing lengths with a table and keeping a running scope depth. The
// other wraps a small form set in a package list and registers it with the database. The walk
// finds each opcode through the length of the one before, so a wrong length also spoils what is
// read after it.
TEST(IfrBuilderTest, OpcodesHaveTheirUefiLengthsAndScopesBalance) {
  EFI_GUID Group = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  IfrBuilder Ifr;
  // Each call that opens a scope needs its own End further down, and an End closes the innermost
  // open scope. The last three close the SuppressIf, the form and the form set.
  Ifr.FormSet(kListA, 1, 2, gEfiHiiPlatformSetupFormsetGuid)
      .GuidClass(EFI_IFR_EXTEND_OP_CLASS, 1)
      .DefaultStore(3, EFI_HII_DEFAULT_CLASS_STANDARD)
      .VarStore(1, kListA, 8, "Setup")
      .VarStoreEfi(2, kListB, 7, 4, "Efi")
      .VarStoreNameValue(3, kListB)
      .FormMap(2, {{4, gEfiHiiStandardFormGuid}})
      .End()
      .Form(1, 3)
      .OneOf(Question(1, 4, 5, 1, 0, EFI_IFR_FLAG_CALLBACK), EFI_IFR_NUMERIC_SIZE_2)
      .Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_16, 1)
      .Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, EFI_IFR_TYPE_NUM_SIZE_16, 1)
      .DefaultExpression(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16)
      .Value()
      .Uint16(2)
      .End()
      .End()
      .RefreshId(Group)
      .End()
      .Numeric(Question(2, 4, 5, 1, 2), EFI_IFR_NUMERIC_SIZE_8, 0, 10, 1)
      .Refresh(3)
      .InconsistentIf(7)
      .EqIdValList(2, {1, 2, 3})
      .End()
      .End()
      .CheckBox(Question(3, 4, 5, 1, 3), EFI_IFR_CHECKBOX_DEFAULT)
      .String(Question(4, 4, 5, 1, 4, 0), 1, 2)
      .Password(Question(5, 4, 5, 0, 0), 1, 8)
      .OrderedList(Question(6, 4, 5, 1, 5), 3)
      .DefaultBuffer(EFI_HII_DEFAULT_CLASS_STANDARD, {1, 2, 3})
      .End()
      .Date(Question(7, 4, 5, 0, 0), QF_DATE_STORAGE_TIME)
      .Time(Question(8, 4, 5, 0, 0), QF_TIME_STORAGE_TIME)
      .GrayOutIf()
      .EqIdId(1, 2)
      .Action(Question(9, 4, 5, 0, 0), 0)
      .End()
      .DisableIf()
      .Rule(1)
      .True()
      .End()
      .ResetButton(4, 5, EFI_HII_DEFAULT_CLASS_STANDARD)
      .End()
      .NoSubmitIf(8)
      .QuestionRef1(1)
      .Uint32(1)
      .Bare(EFI_IFR_EQUAL_OP)
      .End()
      .WarningIf(9, 5)
      .RuleRef(1)
      .End()
      .Ref(Question(10, 4, 5, 0, 0), 2)
      .Locked()
      .VarStoreDevice(9)
      .Text(4, 5, 6)
      .Subtitle(4)
      .SuppressIf()
      .StringRef1(4)
      .Uint64(0)
      .Guid(Group, {1, 2, 3})
      .End()
      .End()
      .End();

  // Lengths include the two header bytes. Names count their terminator, so "Setup" adds 6 and
  // "Efi" adds 4. Minimum, maximum and step take three times the value width: 6 bytes for the
  // 2-byte one-of, 24 for the 8-byte numeric. The zeros for GUID and default opcodes are never
  // compared, as those occur with several lengths.
  const std::map<UINT8, UINTN> Lengths = {
      {EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET)}, {EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM)},
      {EFI_IFR_FORM_MAP_OP, sizeof(EFI_IFR_FORM_MAP)}, {EFI_IFR_DEFAULTSTORE_OP, sizeof(EFI_IFR_DEFAULTSTORE)},
      {EFI_IFR_VARSTORE_OP, offsetof(EFI_IFR_VARSTORE, Name) + 6},
      {EFI_IFR_VARSTORE_EFI_OP, offsetof(EFI_IFR_VARSTORE_EFI, Name) + 4},
      {EFI_IFR_VARSTORE_NAME_VALUE_OP, sizeof(EFI_IFR_VARSTORE_NAME_VALUE)},
      {EFI_IFR_ONE_OF_OP, 14 + 6}, {EFI_IFR_NUMERIC_OP, 14 + 24}, {EFI_IFR_ONE_OF_OPTION_OP, 6 + 2},
      {EFI_IFR_CHECKBOX_OP, sizeof(EFI_IFR_CHECKBOX)}, {EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING)},
      {EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD)}, {EFI_IFR_ORDERED_LIST_OP, sizeof(EFI_IFR_ORDERED_LIST)},
      {EFI_IFR_DATE_OP, sizeof(EFI_IFR_DATE)}, {EFI_IFR_TIME_OP, sizeof(EFI_IFR_TIME)},
      {EFI_IFR_ACTION_OP, sizeof(EFI_IFR_ACTION)}, {EFI_IFR_REF_OP, sizeof(EFI_IFR_REF)},
      {EFI_IFR_RESET_BUTTON_OP, sizeof(EFI_IFR_RESET_BUTTON)}, {EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT)},
      {EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {EFI_IFR_REFRESH_OP, sizeof(EFI_IFR_REFRESH)},
      {EFI_IFR_REFRESH_ID_OP, sizeof(EFI_IFR_REFRESH_ID)}, {EFI_IFR_INCONSISTENT_IF_OP, sizeof(EFI_IFR_INCONSISTENT_IF)},
      {EFI_IFR_NO_SUBMIT_IF_OP, sizeof(EFI_IFR_NO_SUBMIT_IF)}, {EFI_IFR_WARNING_IF_OP, sizeof(EFI_IFR_WARNING_IF)},
      {EFI_IFR_EQ_ID_VAL_LIST_OP, offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) + 6},
      {EFI_IFR_EQ_ID_ID_OP, sizeof(EFI_IFR_EQ_ID_ID)}, {EFI_IFR_RULE_OP, sizeof(EFI_IFR_RULE)},
      {EFI_IFR_RULE_REF_OP, sizeof(EFI_IFR_RULE_REF)}, {EFI_IFR_QUESTION_REF1_OP, sizeof(EFI_IFR_QUESTION_REF1)},
      {EFI_IFR_UINT16_OP, sizeof(EFI_IFR_UINT16)}, {EFI_IFR_UINT32_OP, sizeof(EFI_IFR_UINT32)},
      {EFI_IFR_UINT64_OP, sizeof(EFI_IFR_UINT64)}, {EFI_IFR_STRING_REF1_OP, sizeof(EFI_IFR_STRING_REF1)},
      {EFI_IFR_VARSTORE_DEVICE_OP, sizeof(EFI_IFR_VARSTORE_DEVICE)}, {EFI_IFR_GUID_OP, 0},
      {EFI_IFR_DEFAULT_OP, 0}, {EFI_IFR_END_OP, 2}, {EFI_IFR_TRUE_OP, 2}, {EFI_IFR_VALUE_OP, 2},
      {EFI_IFR_EQUAL_OP, 2}, {EFI_IFR_LOCKED_OP, 2}, {EFI_IFR_SUPPRESS_IF_OP, 2},
      {EFI_IFR_GRAY_OUT_IF_OP, 2}, {EFI_IFR_DISABLE_IF_OP, 2},
  };
  const std::vector<UINT8> &Bytes = Ifr.Bytes();
  int Depth = 0;
  std::vector<UINTN> DefaultLengths;
  std::vector<UINTN> GuidLengths;
  for (UINTN Offset = 0; Offset < Bytes.size();) {
    UINT8 Op = Bytes[Offset];
    // The second header byte holds the length in its low seven bits and the scope flag in the top
    // bit: 0x82 is a two-byte opcode that opens a scope.
    UINTN Length = Bytes[Offset + 1] & 0x7F;
    // A length of zero would keep the loop at the same offset forever, so this has to stop the
    // test at once.
    ASSERT_GE(Length, 2u);
    auto It = Lengths.find(Op);
    // An opcode newly added to the chain needs an entry in the table, or the walk ends here.
    ASSERT_NE(It, Lengths.end()) << "opcode " << int(Op);
    if (Op == EFI_IFR_DEFAULT_OP) {
      DefaultLengths.push_back(Length);
    } else if (Op == EFI_IFR_GUID_OP) {
      GuidLengths.push_back(Length);
    } else {
      EXPECT_EQ(Length, It->second) << "opcode " << int(Op);
    }
    Depth += (Bytes[Offset + 1] & 0x80) ? 1 : 0;
    Depth -= Op == EFI_IFR_END_OP ? 1 : 0;
    // A negative depth means an End came with no scope open. The final check for zero could miss
    // that if a later opcode opened a scope too many.
    ASSERT_GE(Depth, 0);
    Offset += Length;
  }
  EXPECT_EQ(Depth, 0);
  // In the order built: a 5-byte fixed part with a 16-bit value, then with no value because an
  // expression follows, then with a three-byte buffer.
  EXPECT_EQ(DefaultLengths, (std::vector<UINTN>{5 + 2, 5, 5 + 3}));
  // The first comes from GuidClass, the second from Guid with its three payload bytes.
  EXPECT_EQ(GuidLengths, (std::vector<UINTN>{sizeof(EFI_IFR_GUID_CLASS), sizeof(EFI_IFR_GUID) + 3}));
}

using IfrBuilderDatabaseTest = HiiFixture;

TEST_F(IfrBuilderDatabaseTest, BuiltFormsAreTakenByTheDatabase) {
  IfrBuilder Ifr;
  Ifr.FormSet(kListA, 1, 2, gEfiHiiPlatformSetupFormsetGuid).Form(1, 1).Text(1, 2).End().End();
  // Both scopes are closed before Package is called. Add itself expects EFI_SUCCESS, so the check
  // below only adds that a handle came back.
  EFI_HII_HANDLE Handle = Add(MakePackageList(kListA, {Ifr.Package()}));
  EXPECT_NE(Handle, nullptr);
}

}  // namespace
}  // namespace hiitest
