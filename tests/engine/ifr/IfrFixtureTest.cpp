// Assembled fixtures for what OVMF lacks: a table of expression cases, a fold table of nested
// conditions, and the questions and stores the parser records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"
#include "engine/ifr/IfrAccessors.h"
#include "engine/ifr/IfrExpression.h"
#include "engine/ifr/IfrParser.h"
#include "engine/ifr/IfrSeams.h"
#include "engine/ifr/IfrTables.h"
#include "engine/ifr/IfrWalk.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "engine/forms/TableBuilder.h"
#include "host/hii/HostHii.h"
#include "tools/ifr/IfrAssembler.h"
#include "tools/ifr/IfrSession.h"

namespace {

// Prepended to the fixtures' sources, so their forms can name these strings and the GUID G. Some
// values are chosen for one check: S_LO is S_HELLO in lower case, S_PATTERN differs from "Hello"
// in case so that a match has to ignore case, and S_1F is the lower-case hex text of 31. S_CSV
// also serves as a variable name and as an error text, which is why u"a,b,c" turns up in later
// checks.
const char *kStrings = R"(
guid G = 5A1E0000-1111-2222-3333-444455556666
string S_HELLO = "Hello"
string S_LO = "hello"
string S_NUM = "0x1F"
string S_DEC = "123"
string S_LL = "ll"
string S_ELL = "ell"
string S_HE = "He"
string S_LLO = "llo"
string S_CSV = "a,b,c"
string S_COMMA = ","
string S_B = "b"
string S_AZ = "az"
string S_PATTERN = "h*O"
string S_1F = "1f"
string S_TRUE = "true"
)";

// Needs static storage: SetLanguages hands its address to the engine, which goes on using it after
// that call returns.
LANGUAGE_ENTRY kEnglish[] = {{"en-US", u"en-US", u"English", 0}};

class IfrFixtureTest : public ::testing::Test {
 protected:
  // The database must start before a test installs a package list. A failed assertion here makes
  // GoogleTest skip the test body. The size 6 is the five letters of "en-US" plus the terminating
  // NUL, and attributes 7 combine non-volatile, boot-service and runtime access.
  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7, 6,
                               const_cast<char *>("en-US")),
              EFI_SUCCESS);
  }

  // GoogleTest runs this even when an ASSERT has left the test body early, so the session is
  // closed on those paths too.
  void TearDown() override { session_.Close(); }

  // Load calls this on each run, so the language table is set again after the ResetEngineState of
  // the tests that loop over cases.
  void SetLanguages() {
    gLanguages = kEnglish;
    gLanguageCount = 1;
  }

  // Assembles and parses one formset and merges the tables.
  EFI_STATUS Load(const std::string &source) {
    // The steps depend on each other: Install yields the handle that Parse needs, and Merge
    // follows only a successful parse. The Session accessors used by the tests read the merged
    // result, so they belong after this call.
    tools::ifr::AssembledForms forms;
    std::string error;
    // ASSERT macros work only in functions returning void, so a failed assembly is recorded with
    // EXPECT and the method then leaves by hand, before anything is installed.
    EXPECT_TRUE(tools::ifr::AssembleIfr(source, "fixture", &forms, &error)) << error;
    if (!error.empty()) {
      return EFI_ABORTED;
    }
    SetLanguages();
    // The serial number goes into the GUID's second field, giving 1 for a test's first load and 2
    // for the next. Tests that load in a loop thereby never install two lists under one GUID in
    // the same session.
    EFI_GUID listGuid{0x5A1E1000, serial_++, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    handle_ = session_.Install(tools::ifr::BuildFormsPackageList(forms, listGuid));
    EXPECT_NE(handle_, nullptr);
    EFI_STATUS status = session_.Parse(handle_, forms.package);
    if (!EFI_ERROR(status)) {
      status = session_.Merge();
    }
    return status;
  }

  // The controls of page 1.
  std::vector<const CONTROL_INFO *> Controls(UINT32 pageIndex = 1) {
    // Returns pointers into the session's tables, not copies, in page order; the tests rely on
    // that order when they index the result. A missing page gives an empty vector. The default is
    // 1 because page 0 is the root page.
    std::vector<const CONTROL_INFO *> controls;
    const PAGE_INFO *page = SessionPage(pageIndex);
    for (UINT32 c = 0; page != nullptr && c < page->ControlCount; c++) {
      controls.push_back(SessionPageControl(page, c));
    }
    return controls;
  }

  // Shared by all loads of a test, so packages installed earlier stay in the session until
  // TearDown.
  tools::ifr::IfrSession session_;
  // Holds the handle of the latest load. Tests that must pass the address of a handle copy it
  // first, which leaves this one unchanged.
  EFI_HII_HANDLE handle_ = nullptr;
  UINT16 serial_ = 1;
};

// A row pairs an expression with its expected outcome. The type and value are compared only when
// the status is EFI_SUCCESS, so rows that expect a failure carry zeros there.
struct ExpressionCase {
  // Opcodes in postfix order, one to a line: operands are pushed first and the operator takes them
  // from the stack. With "uint8 value=17, uint8 value=5, modulo", 17 is the left operand and the
  // result is 2.
  const char *expression;
  // Different mistakes give different codes: an operator on an empty stack is EFI_ACCESS_DENIED, a
  // wrong operand type or a second value left over is EFI_INVALID_PARAMETER, an unknown format is
  // EFI_UNSUPPORTED, and a rule that refers to itself is EFI_ABORTED.
  EFI_STATUS status;
  // Arithmetic on narrow operands yields a 64-bit type, while conditional keeps the type of the
  // operand it picks. Division by zero and text that is no number succeed with the undefined type
  // instead of failing.
  UINT8 type;
  // Compared as an unsigned 64-bit number, so booleans appear as 0 or 1, and a find without a hit
  // as all ones.
  UINT64 value;
};

// Rows at the limits fix the arithmetic. Ones plus one wraps to 0. Multiplying 10 by 0x100000003
// gives 30, because only the low 32 bits of the factor, 3, count. Shifting one left by 65 gives 2,
// as the shift wraps at 64 and leaves 1. Ones is greater than zero, so comparison is unsigned. For
// conditional the top value is the one chosen on true. Span over "Hello" with the range a to z
// stops at 0 with flags=1, since "H" lies outside, and at 1 with flags=0, where "e" is the first
// letter inside.
const ExpressionCase kExpressions[] = {
    {"true", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"uint8 value=3\nuint8 value=4\nadd", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 7},
    {"ones\none\nadd", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 0},
    {"uint64 value=10\nuint64 value=0x100000003\nmultiply", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 30},
    {"uint8 value=7\nzero\ndivide", EFI_SUCCESS, EFI_IFR_TYPE_UNDEFINED, 0},
    {"uint8 value=7\nzero\nmodulo", EFI_SUCCESS, EFI_IFR_TYPE_UNDEFINED, 0},
    {"uint8 value=17\nuint8 value=5\nmodulo", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 2},
    {"one\nuint8 value=65\nshift_left", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 2},
    {"zero\nbitwise_not", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL},
    {"one\nuint8 value=2\nless_than", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"ones\nzero\ngreater_than", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"zero\nones\ngreater_than", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 0},
    {"question_ref1 question=1\nuint8 value=7\nequal", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"eq_id_val question=1 value=7", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"eq_id_val_list question=1 values=1,7,9", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"eq_id_val_list question=1 values=1,9", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 0},
    {"uint8 value=1\nquestion_ref2", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 7},
    {"version", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_16, 0x0231},
    {"string_ref1 string=S_NUM\nto_uint", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 31},
    {"string_ref1 string=S_DEC\nto_uint", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 123},
    {"string_ref1 string=S_HELLO\nto_uint", EFI_SUCCESS, EFI_IFR_TYPE_UNDEFINED, 0},
    {"string_ref1 string=S_HELLO\nlength", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 5},
    {"string_ref1 string=S_HELLO\nto_lower\nstring_ref1 string=S_LO\nequal", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"string_ref1 string=S_LO\nto_upper\nstring_ref1 string=S_HELLO\nequal", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 0},
    {"string_ref1 string=S_HELLO\nstring_ref1 string=S_LL\nzero\nfind format=0", EFI_SUCCESS,
     EFI_IFR_TYPE_NUM_SIZE_64, 2},
    {"string_ref1 string=S_HELLO\nstring_ref1 string=S_LL\nuint8 value=5\nfind format=0", EFI_SUCCESS,
     EFI_IFR_TYPE_NUM_SIZE_64, ~0ULL},
    {"string_ref1 string=S_HELLO\nstring_ref1 string=S_LL\nzero\nfind format=2", EFI_UNSUPPORTED, 0, 0},
    {"string_ref1 string=S_HELLO\none\nuint8 value=3\nmid\nstring_ref1 string=S_ELL\nequal", EFI_SUCCESS,
     EFI_IFR_TYPE_BOOLEAN, 1},
    {"string_ref1 string=S_HE\nstring_ref1 string=S_LLO\ncatenate\nstring_ref1 string=S_HELLO\nequal", EFI_SUCCESS,
     EFI_IFR_TYPE_BOOLEAN, 1},
    {"string_ref1 string=S_CSV\nstring_ref1 string=S_COMMA\none\ntoken\nstring_ref1 string=S_B\nequal", EFI_SUCCESS,
     EFI_IFR_TYPE_BOOLEAN, 1},
    {"string_ref1 string=S_HELLO\nstring_ref1 string=S_AZ\nzero\nspan flags=1", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64,
     0},
    {"string_ref1 string=S_HELLO\nstring_ref1 string=S_AZ\nzero\nspan flags=0", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64,
     1},
    {"string_ref1 string=S_PATTERN\nstring_ref1 string=S_HELLO\nmatch", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"uint8 value=31\nto_string format=2\nstring_ref1 string=S_1F\nequal", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"string_ref1 string=S_TRUE\nto_boolean", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"ones\nto_string format=0\nlength", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 20},  // Unsigned.
    {"ones\nto_string format=1\nlength", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 2},   // "-1".
    {"one\nto_string format=7", EFI_UNSUPPORTED, 0, 0},
    {"uint8 value=1\nquestion_ref3 formset=G", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 7},
    {"uint8 value=1\nquestion_ref3 devicepath=0", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 7},
    {"uint16 value=0xFFFF\nuint8 value=1\nadd\nquestion_ref2", EFI_NOT_FOUND, 0, 0},
    {"string_ref1 string=S_HELLO\nuint16 value=999\nstring_ref2\nequal", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 0},
    {"uint16 value=999\nstring_ref2\nlength", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 0},
    {"true\none\nuint8 value=2\nconditional", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_8, 2},
    {"false\none\nuint8 value=2\nconditional", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_8, 1},
    {"one\ndup\nadd", EFI_SUCCESS, EFI_IFR_TYPE_NUM_SIZE_64, 2},
    {"rule_ref id=5", EFI_SUCCESS, EFI_IFR_TYPE_BOOLEAN, 1},
    {"rule_ref id=6", EFI_ABORTED, 0, 0},
    {"true\ntrue", EFI_INVALID_PARAMETER, 0, 0},
    {"one\nnot", EFI_INVALID_PARAMETER, 0, 0},
    {"and", EFI_ACCESS_DENIED, 0, 0},
    {"string_ref1 string=S_HELLO\none\nequal", EFI_INVALID_PARAMETER, 0, 0},
};

// Wraps the expression of a row in a SUPPRESS_IF around a text, then evaluates it through that
// text's control. The surrounding form supplies what the rows refer to: question 1, a rule 5 that
// is true while the question holds 7, and a rule 6 that calls itself.
TEST_F(IfrFixtureTest, ExpressionCases) {
  for (const ExpressionCase &c : kExpressions) {
    SCOPED_TRACE(c.expression);
    // Pages add up over successive parses. Without the reset, page 1 would still be the form of
    // the first row and the later expressions would not be the ones tested.
    ResetEngineState();
    std::string source = std::string(kStrings) + R"(
formset guid=G title=S_HELLO help=S_HELLO {
  varstore guid=G id=1 size=16 name="Store"
  form id=1 title=S_HELLO {
    numeric prompt=S_HELLO help=S_HELLO question=1 varstore=1 offset=0 flags=size8 min=0 max=255 step=1
    rule id=5 {
      uint8 value=7
      question_ref1 question=1
      equal
    }
    rule id=6 {
      rule_ref id=6
    }
    suppress_if {
)" + c.expression + R"(
      text prompt=S_HELLO help=S_HELLO text=S_HELLO
    }
  }
}
)";
    ASSERT_EQ(Load(source), EFI_SUCCESS);
    std::vector<const CONTROL_INFO *> controls = Controls();
    // The numeric, the two rules and the text make one control each. The text that carries the
    // condition is therefore at index 3, and the numeric at index 0.
    ASSERT_EQ(controls.size(), 4u);
    UINT8 seven = 7;
    // The variable index comes from the loaded control, so the value can be stored only after
    // Load. Rows that read question 1 count on this 7.
    ASSERT_EQ(SetValueInVariableCache(controls[0]->VariableIndex, 0, 1, &seven), EFI_SUCCESS);
    IFR_VALUE value;
    UINTN consumed = 0;
    EXPECT_EQ(EvaluateIfrExpression(controls[3], &value, &consumed), c.status);
    // On failure the value is left unread, since it was declared without an initial value and a
    // failed evaluation need not fill it.
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(value.Type, c.type);
      EXPECT_EQ(IfrValueU64(&value), c.value);
    }
  }
}

// One nesting of conditions with the single state that the innermost text should end up in.
struct FoldCase {
  // The upper-case word TEXT marks the place of the control under test and has to occur once in
  // each row.
  const char *body;  // Conditions around "text"; question 1 holds 7.
  // The outcome after all enclosing conditions are combined, not the result of the nearest one.
  UINT8 state;
};

// The rows show how nested conditions combine. A true suppress outside wins over a true gray-out
// inside. A false suppress inside leaves an outer gray-out in force. DISABLE_IF gives the same
// state as SUPPRESS_IF. In the last row the suppress scope closes before the gray-out opens, so it
// must have no effect on the second text.
const FoldCase kFolds[] = {
    {"suppress_if {\ntrue\n  gray_out_if {\ntrue\nTEXT\n}\n}", ConditionSuppressed},
    {"gray_out_if {\ntrue\n  suppress_if {\nfalse\nTEXT\n}\n}", ConditionGrayedOut},
    {"suppress_if {\nfalse\nTEXT\n}", ConditionActive},
    {"disable_if {\neq_id_val question=1 value=7\nTEXT\n}", ConditionSuppressed},
    {"gray_out_if {\neq_id_val question=1 value=8\nTEXT\n}", ConditionActive},
    {"gray_out_if {\nfalse\n  suppress_if {\nfalse\n  gray_out_if {\ntrue\nTEXT\n}\n}\n}", ConditionGrayedOut},
    {"suppress_if {\none\nnot\nTEXT\n}", ConditionActive},  // A failed expression counts as false.
    {"suppress_if {\nfalse\n  text prompt=S_HELLO help=S_HELLO text=S_HELLO\n}\ngray_out_if {\ntrue\nTEXT\n}",
     ConditionGrayedOut},
};

TEST_F(IfrFixtureTest, ConditionFoldTable) {
  for (const FoldCase &c : kFolds) {
    SCOPED_TRACE(c.body);
    ResetEngineState();
    std::string body = c.body;
    // The search is case-sensitive, so it passes over the lower-case "text" statement in the last
    // row and finds the placeholder behind it.
    size_t at = body.find("TEXT");
    body.replace(at, 4, "text prompt=S_HELLO help=S_HELLO text=S_B");
    std::string source = std::string(kStrings) + R"(
formset guid=G title=S_HELLO help=S_HELLO {
  varstore guid=G id=1 size=16 name="Store"
  form id=1 title=S_HELLO {
    numeric prompt=S_HELLO help=S_HELLO question=1 varstore=1 offset=0 flags=size8 min=0 max=255 step=1
)" + body + R"(
  }
}
)";
    ASSERT_EQ(Load(source), EFI_SUCCESS);
    std::vector<const CONTROL_INFO *> controls = Controls();
    UINT8 seven = 7;
    ASSERT_EQ(SetValueInVariableCache(controls[0]->VariableIndex, 0, 1, &seven), EFI_SUCCESS);
    // The placeholder is the last statement of the form in every row, so the last control is the
    // one to judge, whether or not another text comes before it.
    const CONTROL_INFO *text = controls.back();
    // Both statements use S_HELLO as their prompt, so equal ids confirm that the last control is
    // one with that prompt before its state is judged.
    ASSERT_EQ(text->PromptStringId, controls[0]->PromptStringId);
    EXPECT_EQ(EvaluateControlCondition(text), c.state);
  }
}

// The condition is true and by itself would suppress the text. Once the access bits are set, the
// system access level alone gives the state: grayed at level 1 and active at level 2, the suppress
// being ignored both times.
TEST_F(IfrFixtureTest, UserAccessBitsDecideOverConditions) {
  ASSERT_EQ(Load(std::string(kStrings) + R"(
formset guid=G title=S_HELLO help=S_HELLO {
  form id=1 title=S_HELLO {
    suppress_if {
      true
      text prompt=S_HELLO help=S_HELLO text=S_HELLO
    }
  }
}
)"), EFI_SUCCESS);
  // Works on a copy because the session hands out its controls as const. The pointer outlives the
  // temporary vector, since it points into the session's tables.
  CONTROL_INFO copy = *Controls()[0];
  copy.ControlFlags |= CONTROL_ACCESS_GRAYED << CONTROL_FLAG_ACCESS_SHIFT;
  gSystemAccessLevel = 1;
  EXPECT_EQ(EvaluateControlCondition(&copy), ConditionGrayedOut);
  gSystemAccessLevel = 2;
  EXPECT_EQ(EvaluateControlCondition(&copy), ConditionActive);
}

// Loads one formset with many kinds of question, store and check, then inspects the records
// through fixed positions on page 1. The store offsets are laid out so that the widths meet: the
// password fills bytes 0 to 39, the ordered list starts at 40 and the one-of at 44.
TEST_F(IfrFixtureTest, QuestionsStoresAndChecksOfEveryKind) {
  ASSERT_EQ(Load(std::string(kStrings) + R"(
guid RG = 5A1E0000-AAAA-BBBB-CCCC-DDDDEEEEFFFF
formset guid=G title=S_HELLO help=S_HELLO {
  varstore guid=G id=1 size=64 name="Store"
  varstore_name_value id=2 guid=G
  varstore_efi id=3 guid=G attributes=7 size=4 name="AVeryLongVariableNameThatRunsPastTheFortyCharacterField"
  form id=1 title=S_HELLO {
    modal_tag
    password prompt=S_HELLO help=S_HELLO question=10 varstore=1 offset=0 min=4 max=20
    ordered_list prompt=S_HELLO help=S_HELLO question=11 varstore=1 offset=40 max=3 {
      option text=S_HELLO type=u8 value=1
      option text=S_LO type=u8 value=2
    }
    one_of prompt=S_HELLO help=S_HELLO question=12 varstore=1 offset=44 flags=size16 {
      option text=S_HELLO type=u16 value=1 flags=default
      option text=S_LO type=u16 value=2 flags=mfg
      inconsistent_if error=S_HELLO {
        eq_id_val question=12 value=2
      }
      no_submit_if error=S_LO {
        eq_id_val question=12 value=3
      }
    }
    numeric prompt=S_HELLO help=S_HELLO question=13 varname=S_CSV varstore=2 flags=size32 min=0 max=100 step=1 {
      default default_id=0 type=u32 value=42
      default default_id=1 type=u32 value=43
      refresh_id group=RG
    }
    checkbox prompt=S_HELLO help=S_HELLO question=14 varstore=3 offset=0 flags=default
    ref prompt=S_HELLO help=S_HELLO question=20 form=2 target_question=13
    ref prompt=S_HELLO help=S_HELLO question=21 form=2 target_question=13 target_formset=G
    ref prompt=S_HELLO help=S_HELLO question=22 form=2 target_question=13 target_formset=G devicepath=S_B
    ref prompt=S_HELLO help=S_HELLO question=23
    locked
    text prompt=S_HELLO help=S_HELLO text=S_HELLO
  }
  form_map id=2 method=S_LO:standard_form {
    string prompt=S_HELLO help=S_HELLO question=30 varstore=1 offset=48 min=1 max=8 {
      read {
        get varstore=1 offset=60 type=u8
      }
    }
  }
}
)"), EFI_SUCCESS);
  std::vector<const CONTROL_INFO *> controls = Controls();
  std::vector<UINT16> types;
  for (const CONTROL_INFO *control : controls) {
    types.push_back(control->ControlType);
  }
  // The checks of question 12 follow it twice: one nested walk per kind of check.
  std::vector<UINT16> expected = {CONTROL_TYPE_NONE, CONTROL_TYPE_PASSWORD, CONTROL_TYPE_ORDERED_LIST,
                                  CONTROL_TYPE_ONE_OF, CONTROL_TYPE_INCONSISTENT_IF, CONTROL_TYPE_NO_SUBMIT_IF,
                                  CONTROL_TYPE_INCONSISTENT_IF, CONTROL_TYPE_NO_SUBMIT_IF, CONTROL_TYPE_NUMERIC,
                                  CONTROL_TYPE_CHECKBOX, CONTROL_TYPE_SUBMENU, CONTROL_TYPE_SUBMENU,
                                  CONTROL_TYPE_SUBMENU, CONTROL_TYPE_SUBMENU, CONTROL_TYPE_NONE, CONTROL_TYPE_TEXT};
  // Has to be fatal, because the rest of the test indexes by position: 1 is the password, 2 the
  // ordered list, 3 the one-of, 4 to 7 its checks, 8 the numeric, 9 the checkbox, 10 to 13 the
  // links and 15 the text. MODAL_TAG and LOCKED take the untyped places 0 and 14.
  ASSERT_EQ(types, expected);
  const PAGE_INFO *page = SessionPage(1);
  EXPECT_NE(page->PageFlags & PAGE_FLAG_MODAL, 0u);
  // The width comes from the maximum length: 20 characters of two bytes each.
  EXPECT_EQ(GetQuestionStorageWidth(controls[1]->Opcode), 40);
  // The opcode of an ordered list gives no width by itself, hence 0. The width comes from the
  // control instead, as three containers times the one byte of a u8 option.
  EXPECT_EQ(GetQuestionStorageWidth(controls[2]->Opcode), 0);
  EXPECT_EQ(GetControlValueWidth(controls[2]), 3);
  // One-of defaults: the standard and manufacturing options.
  EXPECT_EQ(controls[3]->SlotWidth, 2);
  EXPECT_EQ(controls[3]->ValueArea[2], 1);  // Standard slot.
  EXPECT_EQ(controls[3]->ValueArea[0], 2);  // Manufacturing slot.
  // Numeric on a name/value store: its own record named by the question's name string.
  const VARIABLE_INFO *named = SessionVariable(controls[8]->VariableIndex);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(std::u16string(named->Name), u"a,b,c");
  EXPECT_EQ(named->VariableFlags, static_cast<UINT32>(VARIABLE_FLAG_NAME_VALUE));
  EXPECT_EQ(controls[8]->DefaultCount, 2);
  EXPECT_EQ(controls[8]->ValueArea[4], 42);  // Standard slot of a 4-byte value.
  EXPECT_EQ(controls[8]->ValueArea[0], 43);  // Manufacturing: default id 1.
  EXPECT_NE(controls[8]->ControlFlags & CONTROL_FLAG_REFRESH_ID, 0u);
  // The EFI store's name is cut to its field.
  const VARIABLE_INFO *efi = SessionVariable(controls[9]->VariableIndex);
  ASSERT_NE(efi, nullptr);
  // One place of the field stays for the terminating NUL. Building the string from the field
  // relies on that NUL, so this also shows that the cut name is still terminated.
  EXPECT_EQ(std::u16string(efi->Name).size(), VARIABLE_NAME_LENGTH - 1u);
  // REF2 to REF5: destination page 2, the target question from REF2 on; REF5 goes nowhere.
  for (size_t index = 10; index < 13; index++) {
    EXPECT_EQ(controls[index]->DestinationPageIndex, 2);
    EXPECT_EQ(controls[index]->RefQuestionId, 13);
  }
  EXPECT_EQ(controls[13]->DestinationPageIndex, 0);
  // LOCKED at form level makes every later control read-only.
  EXPECT_EQ(controls[15]->ControlFlags & CONTROL_FLAG_READ_ONLY, static_cast<UINT32>(CONTROL_FLAG_READ_ONLY));
  // The one-of stands before LOCKED in the form, so the lock must not reach back to it.
  EXPECT_EQ(controls[3]->ControlFlags & CONTROL_FLAG_READ_ONLY, 0u);
  // The checks: inconsistent when question 12 holds 2, submit refused when it holds 3.
  UINT16 two = 2;
  // Offset 44 and width 2 are those of question 12. The value goes in through the cache, where the
  // checks read it, so the same controls can be evaluated again after the next store.
  ASSERT_EQ(SetValueInVariableCache(controls[3]->VariableIndex, 44, 2, &two), EFI_SUCCESS);
  EXPECT_EQ(EvaluateControlCondition(controls[4]), ConditionInconsistent);
  EXPECT_EQ(EvaluateControlCondition(controls[5]), ConditionActive);
  UINT16 three = 3;
  ASSERT_EQ(SetValueInVariableCache(controls[3]->VariableIndex, 44, 2, &three), EFI_SUCCESS);
  EXPECT_EQ(EvaluateControlCondition(controls[5]), ConditionNoSubmit);
  // The FORM_MAP page: standard-form map flag and a READ expression.
  const PAGE_INFO *map = SessionPage(2);
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->PageFlags & PAGE_FLAG_STANDARD_MAP, 0u);
  std::vector<const CONTROL_INFO *> mapControls = Controls(2);
  // The GET inside the READ scope belongs to the string question and adds no control of its own.
  ASSERT_EQ(mapControls.size(), 1u);
  EXPECT_NE(mapControls[0]->ControlFlags & CONTROL_FLAG_MAP_EXPRESSION, 0u);
  // Options of the one-of, and an extended private copy of the opcode.
  UINT16 *ids = nullptr;
  UINT64 *values = nullptr;
  UINTN count = 0;
  // The call takes the handle by address, so it gets a local copy and the fixture's handle stays
  // as it was.
  EFI_HII_HANDLE handle = handle_;
  ASSERT_EQ(GetQuestionOptions(controls[3], &handle, &ids, &values, &count, nullptr, nullptr), EFI_SUCCESS);
  // Fatal, because the next check reads the second element.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(values[1], 2u);
  // The caller owns both arrays and has to release them.
  FreePool(ids);
  FreePool(values);
  // The function takes a control it may change, while the session's control is const, so the test
  // gives it a private copy. Both calls use the same copy, which lets the second one find what the
  // first left there.
  CONTROL_INFO copy = *controls[3];
  UINT8 *extended = ExtendControlOpcode(4, &copy);
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended[0], EFI_IFR_ONE_OF_OP);
  EXPECT_NE(ExtendControlOpcode(2, &copy), nullptr);  // The earlier copy is freed.
}

TEST_F(IfrFixtureTest, BrokenStreamsAreRefusedWithTheirOffset) {
  // A length-0 opcode, an opcode past the package, and an unclosed scope.
  const std::vector<std::vector<uint8_t>> broken = {
      {0x08, 0, 0, 2, 0x0E, 0x00, 0, 0},
      {0x08, 0, 0, 2, 0x0E, 0xFF, 0, 0},
      {0x0A, 0, 0, 2, 0x0E, 0x82, 0x0E, 0x82, 0x29, 0x02},
  };
  for (const std::vector<uint8_t> &bytes : broken) {
    UINTN offset = 0;
    EXPECT_EQ(CheckFormsPackage(bytes.data(), bytes.size(), &offset), EFI_VOLUME_CORRUPTED);
    FORMSET_ENTRY entry{};
    entry.Package = const_cast<UINT8 *>(bytes.data());
    // The parser is called directly on the bytes, so its refusal does not depend on a caller
    // having run CheckFormsPackage first.
    EXPECT_EQ(ParseFormset(&entry), EFI_VOLUME_CORRUPTED);
  }
  // Bytes behind the formset's END are never walked, zero lengths included.
  const EFI_GUID setup = PLATFORM_SETUP_FORMSET_GUID;
  const auto *setupBytes = reinterpret_cast<const uint8_t *>(&setup);
  // Builds a package whose formset is well formed and has four zero bytes behind its END. The
  // opcode length 39 is the 2-byte opcode header, a 16-byte GUID, two 2-byte string ids, the count
  // byte and one 16-byte class GUID; 0x80 marks the scope as open.
  std::vector<uint8_t> trailing = {0, 0, 0, EFI_HII_PACKAGE_FORMS, EFI_IFR_FORM_SET_OP, 0x80 | 39};
  trailing.insert(trailing.end(), 16 + 2 + 2, 0);  // Formset GUID, title, help.
  trailing.push_back(1);                           // One class GUID.
  trailing.insert(trailing.end(), setupBytes, setupBytes + 16);
  trailing.insert(trailing.end(), {EFI_IFR_END_OP, 0x02, 0, 0, 0, 0});
  // The length is patched in last, when the size is known: 4 + 39 + 2 + 4 = 49 bytes. That fits
  // the low byte, so the other two length bytes can stay zero.
  trailing[0] = static_cast<uint8_t>(trailing.size());
  FORMSET_ENTRY entry{};
  entry.Package = trailing.data();
  EXPECT_EQ(ParseFormset(&entry), EFI_SUCCESS);
  EXPECT_EQ(entry.Covered, 1);
}

// Receives the text of the latest message box, for the test to compare after the engine has
// returned.
CHAR16 gShownBox[128];

// Stands in for the message box. It copies the text instead of keeping the pointer, so the text
// can still be read once the caller's buffer is gone, and it returns the status of the copy.
EFI_STATUS RecordMessageBox(const CHAR16 *Title, const CHAR16 *Text) {
  (VOID)Title;
  return StrCpyS(gShownBox, 128, Text);
}

// Follows conditions and links across several forms: a condition around a whole form, a check that
// uses THIS, forms that link to each other in a circle, and a mapped question whose value is
// computed when it is evaluated.
TEST_F(IfrFixtureTest, ChecksThisFormsetConditionsMapReadsAndLinks) {
  ASSERT_EQ(Load(std::string(kStrings) + R"(
formset guid=G title=S_HELLO help=S_HELLO {
  varstore guid=G id=1 size=16 name="Store"
  gray_out_if {
    false
    form id=1 title=S_HELLO {
      numeric prompt=S_HELLO help=S_HELLO question=1 varstore=1 offset=0 flags=size8 min=0 max=255 step=1 {
        no_submit_if error=S_CSV {
          this
          uint8 value=9
          equal
        }
      }
      ref prompt=S_HELLO help=S_HELLO question=3 form=2
    }
  }
  form id=2 title=S_LO {
    suppress_if {
      eq_id_val question=1 value=11
      action prompt=S_HELLO help=S_HELLO question=2
    }
    ref prompt=S_HELLO help=S_HELLO question=4 form=3
  }
  form id=3 title=S_LO {
    ref prompt=S_HELLO help=S_HELLO question=5 form=2
  }
  form_map id=4 method=S_LO:standard_form {
    numeric prompt=S_HELLO help=S_HELLO question=6 varstore=1 offset=4 flags=size8 min=0 max=255 step=1 {
      read {
        get varstore=1 offset=8 type=u8
        uint8 value=2
        multiply
      }
    }
  }
}
)"), EFI_SUCCESS);
  std::vector<const CONTROL_INFO *> controls = Controls();
  ASSERT_EQ(controls.size(), 3u);  // The numeric, its check and the REF.
  EXPECT_EQ(controls[1]->ControlType, CONTROL_TYPE_NO_SUBMIT_IF);
  // Controls of the first form carry the formset-level condition.
  EXPECT_EQ(IfrOpcode(controls[0]->Condition), EFI_IFR_GRAY_OUT_IF_OP);
  // THIS in the check reads the question before it; the box shows the check's error string.
  UINT8 nine = 9;
  ASSERT_EQ(SetValueInVariableCache(controls[0]->VariableIndex, 0, 1, &nine), EFI_SUCCESS);
  EXPECT_EQ(EvaluateControlCondition(controls[1]), ConditionNoSubmit);
  // Runs before the handler is set, with the check already true. The second call differs only in
  // the handler, so the changed result comes from the box having been shown.
  EXPECT_FALSE(CheckNoSubmitIf());  // No post manager: the box counts as missing.
  gIfrMessageBoxHandler = RecordMessageBox;
  EXPECT_TRUE(CheckNoSubmitIf());
  EXPECT_EQ(std::u16string(gShownBox), u"a,b,c");
  // An action under a SUPPRESS_IF testing 11 is interactive: refresh byte 1; under the
  // formset-level GRAY_OUT_IF no SUPPRESS_IF value is found.
  const CONTROL_INFO *action = Controls(2)[0];
  EXPECT_EQ((action->ControlFlags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT, 1u);
  EXPECT_EQ(GetSuppressIfValue(action->Condition, action->Opcode), 11);
  // 0xFFFF is the answer when the enclosing conditions hold no SUPPRESS_IF to take a value from.
  EXPECT_EQ(GetSuppressIfValue(controls[0]->Condition, controls[0]->Opcode), 0xFFFF);
  // Forms 2 and 3 refer to each other: the later REF decides, and the cycle falls back to form 1.
  EXPECT_EQ(SessionPage(2)->ParentPageIndex, 1);
  EXPECT_EQ(SessionPage(3)->ParentPageIndex, 2);
  // The FORM_MAP question reads its value through its READ expression.
  std::vector<const CONTROL_INFO *> mapped = Controls(4);
  ASSERT_EQ(mapped.size(), 1u);
  UINT8 twenty = 20;
  ASSERT_EQ(SetValueInVariableCache(mapped[0]->VariableIndex, 8, 1, &twenty), EFI_SUCCESS);
  // Evaluating the condition also runs the READ expression and stores its result. It takes the 20
  // at offset 8, doubles it and writes 40 to the question's own offset 4, so this call has to come
  // before the value is read back.
  EXPECT_EQ(EvaluateControlCondition(mapped[0]), ConditionActive);
  UINT8 read = 0;
  ASSERT_EQ(GetValueFromVariableCache(mapped[0]->VariableIndex, 4, 1, &read, 0), EFI_SUCCESS);
  EXPECT_EQ(read, 40);
}

// Parses the same formset twice and expects the second run to refill the freed records instead of
// adding new ones. It reads the builders directly and does not use Load, because Load would merge
// the tables after parsing.
TEST_F(IfrFixtureTest, ReuseModeRefillsTheSlotsOfARemovedFormset) {
  const std::string source = std::string(kStrings) + R"(
formset guid=G title=S_HELLO help=S_HELLO {
  form id=1 title=S_HELLO {
    text prompt=S_HELLO help=S_HELLO text=S_HELLO
    ref prompt=S_HELLO help=S_HELLO question=3 form=2
  }
  form id=2 title=S_LO {
    text prompt=S_LO help=S_LO text=S_LO
  }
}
)";
  tools::ifr::AssembledForms forms;
  std::string error;
  ASSERT_TRUE(tools::ifr::AssembleIfr(source, "reuse", &forms, &error)) << error;
  handle_ = session_.Install(tools::ifr::BuildFormsPackageList(forms, EFI_GUID{0x5A1E2000, 1, 0, {}}));
  ASSERT_EQ(session_.Parse(handle_, forms.package), EFI_SUCCESS);
  // Both sizes are taken before anything is freed; the second parse is measured against them.
  UINT32 pages = TableBuilderCount(&gPageBuilder);
  UINTN controlBytes = gControlDataBuilder.Used;
  // The formset goes away: its pages become freed slots and its controls unbound records.
  for (UINT32 index = 1; index < pages; index++) {
    auto *page = static_cast<PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, index));
    for (UINT32 c = 0; c < page->ControlCount; c++) {
      reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + page->ControlOffsets[c])->HiiHandle = 0;
    }
    page->HiiHandle = PAGE_HII_HANDLE_FREED;
  }
  // Switched on only after the first parse, so that one fills the tables in the normal way.
  gIfrReuseMode = TRUE;
  ASSERT_EQ(session_.Parse(handle_, forms.package), EFI_SUCCESS);
  EXPECT_EQ(TableBuilderCount(&gPageBuilder), pages);
  // Only the root link's record is new.
  EXPECT_EQ(gControlDataBuilder.Used, controlBytes + sizeof(CONTROL_INFO));
  auto *first = static_cast<PAGE_INFO *>(TableBuilderRecord(&gPageBuilder, 1));
  EXPECT_EQ(first->HiiHandle, static_cast<UINT64>(reinterpret_cast<UINTN>(handle_)));
  auto *ref = reinterpret_cast<CONTROL_INFO *>(gControlDataBuilder.Data + first->ControlOffsets[1]);
  // The link leads to page 2 again, so the second form returned to its old slot and the link was
  // resolved against the reused pages.
  EXPECT_EQ(ref->DestinationPageIndex, 2);
}

// Counts the calls of CountInfoBox, which only the test of the store limit installs.
UINTN gInfoBoxes = 0;

// Checks title, text and timeout on every call, so the counter stands for boxes with exactly this
// content; a different box would fail the running test.
EFI_STATUS CountInfoBox(const CHAR16 *Title, const CHAR16 *Text, UINTN Timeout) {
  EXPECT_EQ(std::u16string(Title), u" Unrecoverable Error");
  EXPECT_EQ(std::u16string(Text), u"Reached VYK Maximum supported variables");
  EXPECT_EQ(Timeout, 20u);
  gInfoBoxes++;
  return EFI_SUCCESS;
}

// Covers the small accessors and the odd cases: a default given as an expression, a question left
// without options, a buffer default longer than its list, a link to a form that does not exist,
// and a formset without a "Setup" store.
TEST_F(IfrFixtureTest, AccessorsDefaultsAndEdgesOfThePart) {
  ASSERT_EQ(Load(std::string(kStrings) + R"(
guid OTHER_SET = 5A1E0000-0000-0000-0000-00000000000F
formset guid=G title=S_HELLO help=S_LO {
  varstore guid=G id=1 size=32 name="Store"
  form id=1 title=S_HELLO {
    numeric prompt=S_HELLO help=S_LO question=1 varstore=1 offset=0 flags=size32 min=5 max=500 step=5 {
      default default_id=0 type=other {
        value {
          uint16 value=300
        }
      }
    }
    one_of prompt=S_HELLO help=S_HELLO question=2 varstore=1 offset=4 flags=size8 {
      suppress_if {
        true
        option text=S_HELLO type=u8 value=1
        option text=S_LO type=u8 value=2
      }
    }
    ordered_list prompt=S_HELLO help=S_HELLO question=3 varstore=1 offset=8 max=4 {
      option text=S_HELLO type=u32 value=7
      default default_id=0 type=buffer value=hex:0102030400000000
    }
    subtitle prompt=S_LO help=S_LO {
      text prompt=S_B help=S_B text=S_B
    }
    ref prompt=S_HELLO help=S_HELLO question=4 form=99
  }
}
)"), EFI_SUCCESS);
  std::vector<const CONTROL_INFO *> controls = Controls();
  ASSERT_EQ(controls.size(), 6u);  // The subtitle's inner text is a control of its own.
  const UINT8 *numeric = controls[0]->Opcode;
  EXPECT_EQ(GetQuestionMinimum(numeric), 5u);
  EXPECT_EQ(GetQuestionMaximum(numeric), 500u);
  EXPECT_EQ(GetQuestionStep(numeric), 5u);
  EXPECT_EQ(GetQuestionStorageWidth(numeric), 4);
  EXPECT_EQ(GetQuestionHelpId(numeric), controls[0]->HelpStringId);
  EXPECT_EQ(GetQuestionPromptId(numeric), controls[0]->PromptStringId);
  EXPECT_EQ(GetQuestionVarOffset(numeric), 0);
  // A DEFAULT of type OTHER whose VALUE holds a constant: that constant, 16 bits wide (the width
  // hint of the question then widens it to 4).
  EXPECT_EQ(controls[0]->SlotWidth, 4);
  // 300 is 0x012C, so the low byte 0x2C sits at index 4, the start of the standard slot, and 0x01
  // follows it.
  EXPECT_EQ(controls[0]->ValueArea[4] | (controls[0]->ValueArea[5] << 8), 300);
  UINT8 value[16] = {};
  // The result is the number of bytes written. It is 4, the width of the question, although the
  // constant has only 16 bits.
  EXPECT_EQ(EvaluateDefaultExpression(controls[0], value, sizeof(value)), 4);
  EXPECT_EQ(value[0] | (value[1] << 8), 300);
  // Every option under a true SUPPRESS_IF: none is left.
  UINT16 *ids = nullptr;
  // Starts at 5 so that the 0 expected below must have been written by the call.
  UINTN count = 5;
  EFI_HII_HANDLE handle = handle_;
  ASSERT_EQ(GetQuestionOptions(controls[1], &handle, &ids, nullptr, &count, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
  // The array has to be released even though it holds no option.
  FreePool(ids);
  // The ordered list: its option type, its buffer default held at MaxContainers.
  UINT8 type = 0xFF;
  UINT8 width = 0;
  GetOrderedListOptionType(controls[2], &type, &width);
  EXPECT_EQ(type, EFI_IFR_TYPE_NUM_SIZE_32);
  EXPECT_EQ(width, 4);
  // The default is an eight-byte buffer and the list has max=4, so four bytes remain in the slot.
  EXPECT_EQ(controls[2]->SlotWidth, 4);
  EXPECT_EQ(controls[3]->ControlType, CONTROL_TYPE_LABEL);
  EXPECT_EQ(controls[4]->ControlType, CONTROL_TYPE_TEXT);
  EXPECT_EQ(controls[5]->DestinationPageIndex, 0);  // A form the formset does not have.
  EXPECT_EQ(GetTitleStringId(controls[3]->Opcode), controls[3]->PromptStringId);
  // The formset had no "Setup" store: one was made, attributes 7 and size 0.
  UINT32 count32 = SessionVariableCount();
  BOOLEAN found = FALSE;
  for (UINT32 index = 0; index < count32; index++) {
    // The index runs over all records, and one without a variable is passed over instead of being
    // read.
    const VARIABLE_INFO *variable = SessionVariable(index);
    if (variable != nullptr && std::u16string(variable->Name) == u"Setup") {
      found = TRUE;
      EXPECT_EQ(variable->Attributes, 7u);
      EXPECT_EQ(variable->Size, 0);
    }
  }
  EXPECT_TRUE(found);
}

// Declares 302 stores to go past the limit and shows that the limit only produces messages: all
// the records are still there at the end.
TEST_F(IfrFixtureTest, EveryStoreAbove299ShowsTheLimitMessageAndIsKept) {
  std::string source = std::string(kStrings) + "formset guid=G title=S_HELLO help=S_HELLO {\n";
  for (int index = 0; index < 302; index++) {
    char line[128];
    // Ids start at 1 while the names start at 0, so the first line declares id 1 as "Store0".
    std::snprintf(line, sizeof(line), "  varstore guid=G id=%d size=4 name=\"Store%d\"\n", index + 1, index);
    source += line;
  }
  source += "}\n";
  // Must be set before Load, since the boxes come up while the formset is being loaded.
  gIfrInfoBoxHandler = CountInfoBox;
  ASSERT_EQ(Load(source), EFI_SUCCESS);
  // Record 0, the synthesized "Setup" and 302 stores: the counts 300 to 304 are above 299.
  EXPECT_EQ(SessionVariableCount(), 304u);
  EXPECT_EQ(gInfoBoxes, 5u);
}

// Parses all eight formsets before a single merge, which Load could not do because it merges after
// each one. The last formset differs in GUID and class and shows what changes for driver health.
TEST_F(IfrFixtureTest, RootLinksAndTheDriverHealthFormset) {
  // Eight formsets: each gets a link on the root page behind a blank entry, the eighth behind two.
  for (int index = 0; index < 8; index++) {
    tools::ifr::AssembledForms forms;
    std::string error;
    std::string source = std::string(kStrings) + "formset guid=" + (index == 7 ? "driver_health" : "G") +
                         " title=S_HELLO help=S_HELLO class=" + (index == 7 ? "driver_health" : "platform_setup") +
                         " {\n  form id=1 title=S_HELLO {\n    text prompt=S_HELLO help=S_HELLO text=S_HELLO\n  }\n}\n";
    ASSERT_TRUE(tools::ifr::AssembleIfr(source, "root", &forms, &error)) << error;
    EFI_HII_HANDLE handle =
        session_.Install(tools::ifr::BuildFormsPackageList(forms, EFI_GUID{0x5A1E3000, static_cast<UINT16>(index), 0, {}}));
    ASSERT_NE(handle, nullptr);
    // The driver-health formset is refused as a formset but its pages are built.
    EXPECT_EQ(session_.Parse(handle, forms.package), index == 7 ? EFI_ABORTED : EFI_SUCCESS);
    EXPECT_EQ(session_.Entries().back().Covered, 1);
  }
  ASSERT_EQ(session_.Merge(), EFI_SUCCESS);
  const PAGE_INFO *root = SessionPage(0);
  ASSERT_NE(root, nullptr);
  // Seven formsets add a blank and a link, 14 entries, and the eighth adds two blanks and a link,
  // which makes 17.
  ASSERT_EQ(root->ControlCount, 17u);
  std::vector<UINT32> blanks;
  for (UINT32 index = 0; index < root->ControlCount; index++) {
    // An offset of 0 marks a blank entry. The links then fall on the odd places 1 to 13 and on 16.
    if (root->ControlOffsets[index] == 0) {
      blanks.push_back(index);
    }
  }
  EXPECT_EQ(blanks, (std::vector<UINT32>{0, 2, 4, 6, 8, 10, 12, 14, 15}));
  const CONTROL_INFO *last = SessionPageControl(root, 16);
  EXPECT_EQ(last->ControlType, CONTROL_TYPE_SUBMENU);
  // A formset here has one form, so the eighth one's page is page 8. Its link is on the root page
  // although its parse returned EFI_ABORTED.
  EXPECT_EQ(last->DestinationPageIndex, 8);
  // Other drivers' first pages are foreign top pages; the driver-health one is not.
  EXPECT_EQ(SessionPage(1)->PageFlags, static_cast<UINT32>(PAGE_FLAG_FOREIGN_TOP | PAGE_FLAG_FIRST_OF_FORMSET));
  EXPECT_EQ(SessionPage(8)->PageFlags, static_cast<UINT32>(PAGE_FLAG_FIRST_OF_FORMSET));
}

TEST(IfrAssemblerTest, NamesComeFromAStringSourceAndTextsAreUtf8) {
  std::string dir = ::testing::TempDir();
  {
    // The inner block closes the stream, so the file is complete on disk before the assembler
    // opens it.
    std::ofstream source(dir + "/names.strings");
    source << "guid 0DD024AD-A4DA-439C-B1A4-292F33B12109\nlanguages en-US\n"
              "string STR_LANGUAGE_NAME 1\n  en-US \"English\"\nstring STR_MAIN 0x30\n  en-US \"Main\"\n";
  }
  tools::ifr::AssembledForms forms;
  std::string error;
  // The form source is passed as text, and its path mainly fixes the folder: "names.strings" is
  // looked up beside it, which is where the test wrote it.
  ASSERT_TRUE(tools::ifr::AssembleIfr("strings \"names.strings\"\nstring S_RU = \"Привет\"\n"
                                      "formset guid=platform_setup title=STR_MAIN help=S_RU {\n}\n",
                                      dir + "/forms.ifr", &forms, &error))
      << error;
  // Package header, FORM_SET header and GUID: the title at offset 22, the help at 24.
  EXPECT_EQ(forms.package[22] | (forms.package[23] << 8), 0x30);
  uint16_t help = static_cast<uint16_t>(forms.package[24] | (forms.package[25] << 8));
  EXPECT_EQ(forms.strings.at(help), u"Привет");
  EXPECT_FALSE(tools::ifr::AssembleIfr("strings \"missing.strings\"\n", dir + "/forms.ifr", &forms, &error));
  // Searching backwards from position 0 tests for a prefix, so the rest of the message may vary.
  EXPECT_EQ(error.rfind(dir + "/forms.ifr:1: cannot read", 0), 0u) << error;
}

TEST(IfrAssemblerTest, ErrorsNameTheirLine) {
  tools::ifr::AssembledForms forms;
  std::string error;
  EXPECT_FALSE(tools::ifr::AssembleIfr("formset guid=platform_setup {\n  frobnicate x=1\n}\n", "a.ifr", &forms, &error));
  EXPECT_EQ(error, "a.ifr:2: unknown opcode \"frobnicate\"");
  EXPECT_FALSE(tools::ifr::AssembleIfr("formset guid=platform_setup {\n  form id=1 {\n}\n", "b.ifr", &forms, &error));
  EXPECT_EQ(error, "b.ifr:1: scope opened here is never closed");
  EXPECT_FALSE(tools::ifr::AssembleIfr("uint8 value=300\n", "c.ifr", &forms, &error));
  EXPECT_EQ(error.rfind("c.ifr:1: ", 0), 0u);
}

}  // namespace
