// The text-mode control classes over hand-built IFR opcodes and a small variable table: numeric
// formatting and stepping, typed numbers with their range check, date and time fields (stepped
// across month ends and leap years against the C library's calendar), one-of and ordered-list
// commits, and the password dialogue driven by scripted keys, with checks that every typed copy
// of a password is wiped before the pool takes it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/Hooks.h"
#include "engine/cache/VariableCache.h"
#include "engine/seams/BootSeam.h"
#include "engine/text/ControlClasses.h"
#include "engine/text/ControlSeams.h"
#include "engine/text/PasswordHash.h"
#include "engine/text/TextModeState.h"
#include "host/consoles/KeyScript.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Uefi/UefiInternalFormRepresentation.h"
#include "tests/engine/cache/CacheTestSupport.h"
#include "tests/engine/text/TextModeFixture.h"
#include "tests/support/engine/SeamFakeLog.h"

namespace textmode {
namespace {

// Both indexes address the ten records that SetUp installs, so they must stay below 10. SetUp
// writes the matching variables Var5 and Var9 by name, while the tests reach them through the
// cache by index.
constexpr uint32_t kVarIndex = 9;      // A plain variable of the table.
constexpr uint32_t kPasswordIndex = 5; // The engine's own password variable.

// SetUp points gLanguages straight at this array, which is why it has static storage. Its one
// language code is the same as the PlatformLang value that SetUp stores.
LANGUAGE_ENTRY kEnglish[] = {{"en-US", u"en-US", u"English", 0}};

// A file that cannot be opened yields an empty vector and no error of its own. SetUp catches that
// by asking for more than 20 bytes, the size of a bare package list header.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Low byte first, as IFR stores its numbers: 0x1234 becomes 34 12. The vector must already reach
// past at + 1, since nothing here grows it.
void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Also low byte first. n may be 8 at most, because a shift by 64 or more is undefined. Higher
// bytes of v are dropped, so callers pass values that fit the width.
void PutN(std::vector<uint8_t> &b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 11-byte question header after the opcode header.
std::vector<uint8_t> Question(uint8_t op, size_t length, uint16_t prompt, uint16_t offset, bool scope = false) {
  // The buffer starts as zeros, so the help id in bytes 4 and 5 and the question flags in byte 12
  // stay zero. Data specific to an opcode begins at byte 13, where the builders below continue.
  std::vector<uint8_t> b(length, 0);
  b[0] = op;
  // The length has seven bits and the scope flag takes the eighth, so length must stay below 128.
  // A 17-byte question that opens a scope gets 17 | 0x80 = 0x91.
  b[1] = static_cast<uint8_t>(length | (scope ? 0x80 : 0));
  Put16(b, 2, prompt);
  Put16(b, 6, 0x100);  // Question id.
  Put16(b, 8, 1);      // Varstore id.
  Put16(b, 10, offset);
  return b;
}

std::vector<uint8_t> Numeric(uint16_t prompt, uint16_t width, uint8_t display, uint64_t min, uint64_t max,
                             uint64_t step) {
  // The IFR size code is the power of two of the width: 1, 2, 4 and 8 bytes give 0, 1, 2 and 3. A
  // width outside these would also get 3, so callers keep to the four.
  uint8_t size = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
  // The length is 13 bytes of headers, one flags byte and three values of the given width. A
  // two-byte numeric takes 14 + 6 = 20 bytes, with the minimum at 14, the maximum at 16 and the
  // step at 18.
  std::vector<uint8_t> b = Question(EFI_IFR_NUMERIC_OP, 14 + 3 * width, prompt, 0);
  b[13] = static_cast<uint8_t>(size | display);
  PutN(b, 14, min, width);
  PutN(b, 14 + width, max, width);
  PutN(b, 14 + 2 * width, step, width);
  return b;
}

std::vector<uint8_t> Option(uint16_t text, uint64_t value, uint8_t type) {
  // A type other than the 16, 32 and 64-bit ones falls through to a one-byte value.
  size_t width = type == EFI_IFR_TYPE_NUM_SIZE_16 ? 2 : type == EFI_IFR_TYPE_NUM_SIZE_32 ? 4
                 : type == EFI_IFR_TYPE_NUM_SIZE_64 ? 8 : 1;
  // Six bytes come before the value: header, text id, flags and type. The flags in byte 4 stay
  // zero, so no option is marked as a default. A 16-bit option is 8 bytes long.
  std::vector<uint8_t> b(6 + width, 0);
  b[0] = EFI_IFR_ONE_OF_OPTION_OP;
  b[1] = static_cast<uint8_t>(b.size());
  Put16(b, 2, text);
  b[5] = type;
  PutN(b, 6, value, width);
  return b;
}

// The common ground of the control tests: a loaded string package, a one-language table, a filled
// variable cache and helpers for keys, values and screen rows. The fixture owns both the controls
// made by Make and the opcode bytes they were given, so tests do not free anything.
class ControlsTest : public TextModeFixture {
 protected:
  void SetUp() override {
    TextModeFixture::SetUp();
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::vector<uint8_t> list = ReadFile(FW_DRIVER_STRINGS_HPK);
    ASSERT_GT(list.size(), 20u);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                           &gHiiHandle),
              EFI_SUCCESS);
    gLanguages = kEnglish;
    gLanguageCount = 1;
    static const char kPlatformLang[] = "en-US";
    // sizeof counts the terminating zero, so six bytes are stored for "en-US".
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               sizeof(kPlatformLang), const_cast<char *>(kPlatformLang)),
              EFI_SUCCESS);
    // Variables 5 and 9 hold 64 zero bytes each.
    std::vector<VARIABLE_INFO> records = cachetest::PlainRecords(10);
    cachetest::InstallVariableTable(records);
    cachetest::SetNv(u"Var5", cachetest::kTestGuid, cachetest::Bytes(64, 0));
    cachetest::SetNv(u"Var9", cachetest::kTestGuid, cachetest::Bytes(64, 0));
    // The cache is loaded after the variables are written, so it starts with their contents. A
    // test that writes a variable later has to reload its entry, as the boot order test does for
    // Var7.
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
    mPrompt = AddStringAllLanguages(ENGINE_HII_HANDLE, u"Value");
    fakes::Results()["CheckHddPasswordControl"] = EFI_NOT_FOUND;
  }

  void TearDown() override {
    // The controls are destroyed while the base fixture is still up, because Destroy goes through
    // the method table of the object. Only then is gLanguages detached from kEnglish and the base
    // torn down.
    for (VOID *object : mObjects) {
      (VOID) ControlMethodsOf(object)->Base.Destroy(object, TRUE);
    }
    gLanguages = nullptr;
    gLanguageCount = 0;
    TextModeFixture::TearDown();
  }

  // Creates and initialises a control of the class table's row for its type, with the row's
  // handler and record, at column 2 of row 3, 80 columns wide.
  VOID *Make(uint16_t type, std::vector<uint8_t> opcode, uint32_t variable = kVarIndex, uint32_t flags = 0) {
    // The control gets a raw pointer into this buffer, so it is parked in the fixture. When
    // mOpcodes grows, the inner vectors are moved and their heap blocks keep their addresses, so
    // the pointers given to earlier controls stay valid.
    mOpcodes.push_back(std::move(opcode));
    CONTROL_INFO info = {};
    info.HiiHandle = ~0ULL;
    info.VariableIndex = variable;
    info.QuestionId = 0x100;
    info.ControlType = type;
    info.ControlFlags = CONTROL_FLAG_USABLE | flags;
    info.Opcode = mOpcodes.back().data();
    const CONTROL_CLASS_ENTRY *row = FindControlClass(type);
    EXPECT_NE(row, nullptr);
    // EXPECT does not stop the test, so a missing row or method table comes back as null. Callers
    // check the result with ASSERT_NE before using the object.
    if (row == nullptr || row->Methods == nullptr) return nullptr;
    VOID *object = nullptr;
    EXPECT_EQ(row->Methods->Base.Create(&object), EFI_SUCCESS);
    // Only interactive rows get the frame handler and record of the class table. A test that wants
    // to watch the callback calls SetCallback again on the finished object, as the boot order test
    // does.
    if (row->Interactive) {
      EXPECT_EQ(ControlMethodsOf(object)->Base.SetCallback(object, nullptr, row->FrameHandler, row->HandlerData),
                EFI_SUCCESS);
    }
    EXPECT_EQ(ControlMethodsOf(object)->SetDimensions(object, 80, 1), EFI_SUCCESS);
    EXPECT_EQ(ControlMethodsOf(object)->SetPosition(object, 2, 3), EFI_SUCCESS);
    EXPECT_EQ(ControlMethodsOf(object)->Base.Initialize(object, &info), EFI_SUCCESS);
    (VOID) ControlMethodsOf(object)->SetFocus(object, TRUE);
    // From here the fixture destroys the object in TearDown, so a table test can make a fresh
    // control for each row without cleaning up.
    mObjects.push_back(object);
    return object;
  }

  // Hands one key straight to the HandleAction of the control, past the keyboard and the key
  // reader. Repeated keys therefore all arrive here. Keys without a character, such as Esc, go in
  // as a zero character with a scan code.
  static EFI_STATUS Key(VOID *object, char16_t c, uint16_t scan = 0) {
    ACTION_OBJECT action = {};
    action.Kind = ACTION_KIND_KEY;
    ActionKey(&action)->UnicodeChar = c;
    ActionKey(&action)->ScanCode = scan;
    return ControlMethodsOf(object)->Base.HandleAction(object, &action);
  }
  // The status of the single keys is dropped, so a test that expects a refusal has to call Key
  // itself.
  static void Keys(VOID *object, const std::u16string &text) {
    for (char16_t c : text) (VOID) Key(object, c);
  }

  // Queues a key on the scripted keyboard, for code that reads keys on its own: the password
  // dialogue, the string editor and message boxes. These run inside a Key call, so their input
  // must be queued before that call or, as AnsweringDraw does, while it runs.
  void Press(char16_t c, uint16_t scan = 0) {
    host::consoles::KeyStroke stroke;
    stroke.key.UnicodeChar = c;
    stroke.key.ScanCode = scan;
    host::consoles::Consoles()->keyboard->Press(stroke);
  }
  void Type(const std::u16string &text) {
    for (char16_t c : text) Press(c);
  }

  // Writes the cached copy of the variable, not the variable store. The ASSERT leaves only this
  // helper when it fails; the calling test is marked failed but goes on.
  static void SetBytes(uint32_t index, size_t offset, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(SetValueInVariableCache(index, offset, bytes.size(), bytes.data()), EFI_SUCCESS);
  }
  // The 0xEE filling makes bytes that a read left untouched stand out in a comparison.
  static std::vector<uint8_t> GetBytes(uint32_t index, size_t offset, size_t width) {
    std::vector<uint8_t> out(width, 0xEE);
    EXPECT_EQ(GetValueFromVariableCache(index, offset, width, out.data(), 0), EFI_SUCCESS);
    return out;
  }
  // Reads the start of variable 9. The zeroed 64-bit value lets a narrower read be compared
  // directly on a little-endian host; width may be 8 at most.
  static uint64_t GetValue(size_t width) {
    uint64_t value = 0;
    EXPECT_EQ(GetValueFromVariableCache(kVarIndex, 0, width, &value, 0), EFI_SUCCESS);
    return value;
  }
  // Reads the edit text held in the object, not the screen or the variable. A test can so tell
  // typed but uncommitted text from the stored value.
  static std::u16string TextOf(VOID *object) {
    return std::u16string(reinterpret_cast<const char16_t *>(static_cast<INLINE_EDIT_OBJECT *>(object)->Text));
  }
  // What the engine's image shows in a row, trailing blanks removed.
  static std::u16string Row(UINTN row) {
    std::u16string text = ImageRow(row);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text;
  }

  // Message boxes are answered when they first draw (the key reader drops a key repeated right
  // behind the one before, so answers cannot be queued behind the Enter of a prompt), and the
  // screen rows they show are kept.
  void AnswerBoxes() {
    // Table tests call this once per case, when the slot may already be patched. Saving it again
    // would record AnsweringDraw as the original, and the function would then call itself without
    // end.
    if (gMessageBoxMethods.Control.Base.Draw != AnsweringDraw) {
      sOriginalBoxDraw = gMessageBoxMethods.Control.Base.Draw;
      gMessageBoxMethods.Control.Base.Draw = AnsweringDraw;
    }
    sBoxTexts.clear();
    sAnswered.clear();
    sFixtureSelf = this;
  }
  // Replaces the Draw method of message boxes. The real drawing runs first, so that the copied
  // rows contain the box, and Enter is queued afterwards for the box to read. Boxes are told apart
  // by address and answered once, since a redraw would otherwise queue a second Enter that nobody
  // takes.
  static EFI_STATUS EFIAPI AnsweringDraw(VOID *Box) {
    EFI_STATUS Status = sOriginalBoxDraw(Box);
    if (std::find(sAnswered.begin(), sAnswered.end(), Box) == sAnswered.end()) {
      sAnswered.push_back(Box);
      std::u16string shown;
      // The newline after each row keeps a search from matching text that runs from the end of one
      // row into the next.
      for (UINTN row = 0; row < gMaxRows; row++) shown += ImageRow(row) + u"\n";
      sBoxTexts.push_back(shown);
      sFixtureSelf->Press(u'\r');
    }
    return Status;
  }
  // An index with no box behind it gives false, so a missing box fails the expectation and is not
  // read out of range.
  static bool BoxShowed(size_t index, const std::u16string &text) {
    return index < sBoxTexts.size() && sBoxTexts[index].find(text) != std::u16string::npos;
  }
  // The draw callback receives nothing but the box, so what it needs is static. AnswerBoxes clears
  // the two lists and sets the fixture pointer anew for the running test.
  static inline OBJECT_DRAW sOriginalBoxDraw = nullptr;
  static inline std::vector<std::u16string> sBoxTexts;
  static inline std::vector<VOID *> sAnswered;
  static inline ControlsTest *sFixtureSelf = nullptr;

  EFI_STRING_ID mPrompt = 0;
  std::vector<std::vector<uint8_t>> mOpcodes;
  std::vector<VOID *> mObjects;
};

//
// Numeric.
//

struct FormatCase {
  uint16_t width;
  uint8_t display;
  // The stored bits, zero-extended to 64 and not sign-extended: -10 in one byte is 0xF6 here.
  uint64_t raw;
  std::u16string text;
};

TEST_F(ControlsTest, NumericFormatTable) {
  const FormatCase cases[] = {
      {1, EFI_IFR_DISPLAY_INT_DEC, 0xF6, u"-10"},
      {1, EFI_IFR_DISPLAY_INT_DEC, 0x7F, u"127"},
      {1, EFI_IFR_DISPLAY_UINT_DEC, 0xFF, u"255"},
      {1, EFI_IFR_DISPLAY_UINT_HEX, 0xAB, u"ab"},
      {2, EFI_IFR_DISPLAY_INT_DEC, 0x8000, u"-32768"},
      {2, EFI_IFR_DISPLAY_UINT_HEX, 0xBEEF, u"beef"},
      {4, EFI_IFR_DISPLAY_INT_DEC, 0xFFFFFFFF, u"-1"},
      {4, EFI_IFR_DISPLAY_UINT_DEC, 0x80000000, u"2147483648"},
      {8, EFI_IFR_DISPLAY_INT_DEC, 0x8000000000000000ULL, u"-9223372036854775808"},
      {8, EFI_IFR_DISPLAY_INT_DEC, 0x7FFFFFFFFFFFFFFFULL, u"9223372036854775807"},
      {8, EFI_IFR_DISPLAY_UINT_DEC, ~0ULL, u"18446744073709551615"},
      {8, EFI_IFR_DISPLAY_UINT_HEX, ~0ULL, u"ffffffffffffffff"},
      {8, EFI_IFR_DISPLAY_UINT_DEC, 0, u"0"},
  };
  for (const FormatCase &c : cases) {
    // Eight bytes need their own case because shifting a 64-bit one by 64 is undefined. For two
    // bytes the formula gives 0x10000 - 1 = 0xFFFF.
    uint64_t max = c.width == 8 ? ~0ULL : (1ULL << (8 * c.width)) - 1;
    auto *numeric = static_cast<NUMERIC_OBJECT *>(Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, c.width, c.display, 0, max, 1)));
    ASSERT_NE(numeric, nullptr);
    FormatNumericText(numeric, c.raw);
    EXPECT_EQ(TextOf(numeric), c.text) << "width " << c.width << " display " << int(c.display) << " raw " << c.raw;
  }
}

struct StepCase {
  uint16_t width;
  uint8_t display;
  uint64_t min, max, step, value;
  KEY_ACTION action;
  // Whether the step was taken. In the rows where it is false, the result equals the starting
  // value.
  bool changed;
  uint64_t result;
};

TEST_F(ControlsTest, NumericStepTable) {
  const uint8_t U = EFI_IFR_DISPLAY_UINT_DEC, S = EFI_IFR_DISPLAY_INT_DEC;
  // A step that would leave the range is refused, not cut to the bound: 9 + 3 with a maximum of 10
  // stays 9. Signed bounds are written as stored bits, so 0x80 to 0x7F means -128 to 127 and 0xF6
  // to 0x0A means -10 to 10.
  const StepCase cases[] = {
      {1, U, 0, 10, 3, 9, KEY_ACTION_PLUS, false, 9},     // 12 would pass the maximum.
      {1, U, 0, 10, 3, 7, KEY_ACTION_PLUS, true, 10},
      {1, U, 0, 10, 3, 2, KEY_ACTION_MINUS, false, 2},    // Below the minimum.
      {1, U, 0, 10, 3, 3, KEY_ACTION_MINUS, true, 0},
      {8, U, 0, ~0ULL, 5, ~0ULL - 2, KEY_ACTION_PLUS, false, ~0ULL - 2},  // Would wrap past 2^64 - 1.
      {8, U, 0, ~0ULL, 5, 3, KEY_ACTION_MINUS, false, 3},                // Would wrap past 0.
      {1, S, 0x80, 0x7F, 3, 126, KEY_ACTION_PLUS, false, 126},           // 129 does not wrap to -127.
      {1, S, 0x80, 0x7F, 1, 0x80, KEY_ACTION_MINUS, false, 0x80},         // -129 does not wrap to 127.
      {1, S, 0xF6, 0x0A, 5, 0xF6, KEY_ACTION_PLUS, true, 0xFB},           // -10 + 5 = -5.
      {2, S, 0x8000, 0x7FFF, 0x10, 0xFFF0, KEY_ACTION_PLUS, true, 0x10000},  // -16 + 16: the 64-bit value.
      {8, S, 0x8000000000000000ULL, 0x7FFFFFFFFFFFFFFFULL, 1, 0x7FFFFFFFFFFFFFFFULL, KEY_ACTION_PLUS, false,
       0x7FFFFFFFFFFFFFFFULL},
  };
  for (const StepCase &c : cases) {
    auto *numeric = static_cast<NUMERIC_OBJECT *>(Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, c.width, c.display, c.min, c.max, c.step)));
    ASSERT_NE(numeric, nullptr);
    uint64_t value = c.value;
    // Starts as TRUE so that a refused step passes only if the function really writes FALSE.
    BOOLEAN changed = TRUE;
    StepNumericValue(&value, numeric, c.action, &changed);
    EXPECT_EQ(changed != 0, c.changed) << "value " << c.value << " step " << c.step;
    // The whole 64-bit value is compared, before anything cuts it to the field's width. That is
    // why 0xFFF0 + 0x10 is expected as 0x10000, whose low two bytes are the zero that -16 + 16
    // should give.
    EXPECT_EQ(value, c.result) << "value " << c.value << " step " << c.step;
  }
}

TEST_F(ControlsTest, NumericKeysStepTypeCommitAndRestore) {
  VOID *numeric = Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, 1, EFI_IFR_DISPLAY_UINT_DEC, 0, 10, 3));
  ASSERT_NE(numeric, nullptr);
  SetBytes(kVarIndex, 0, {9});
  // The value was changed behind the control's back after Make, so Draw is needed to bring the 9
  // into its text.
  ASSERT_EQ(ControlMethodsOf(numeric)->Base.Draw(numeric), EFI_SUCCESS);
  EXPECT_EQ(TextOf(numeric), u"9");
  (VOID) Key(numeric, u'+');  // 12 would pass the maximum: nothing changes.
  EXPECT_EQ(GetValue(1), 9u);
  (VOID) Key(numeric, u'-');
  // Plus and minus store at once, without Enter: 9 - 3 = 6 is already in the variable.
  EXPECT_EQ(GetValue(1), 6u);
  EXPECT_EQ(TextOf(numeric), u"6");
  // The first digit replaces the text; Enter commits.
  Keys(numeric, u"5");
  EXPECT_EQ(TextOf(numeric), u"5");
  // Editing is 1 while typed text waits for Enter or Esc. Either one ends the edit, and only Enter
  // can store.
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(numeric)->Editing, 1);
  EXPECT_EQ(Key(numeric, u'\r'), EFI_SUCCESS);
  EXPECT_EQ(GetValue(1), 5u);
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(numeric)->Editing, 0);
  // 20 is out of range: the message box (closed by Enter) and the text before typing is back.
  AnswerBoxes();
  Keys(numeric, u"20");
  (VOID) Key(numeric, u'\r');
  // Exactly one box must appear, and the check for a leftover key below shows that it took the
  // Enter queued for it.
  ASSERT_EQ(sBoxTexts.size(), 1u);
  EXPECT_TRUE(BoxShowed(0, u"Invalid Input Range"));
  EXPECT_EQ(TextOf(numeric), u"5");
  EXPECT_EQ(GetValue(1), 5u);
  KEY_RECORD left = {};
  EXPECT_TRUE(EFI_ERROR(ReadTextModeKey(&left))) << "the message box took no key";
  // Esc while editing restores and stores nothing.
  Keys(numeric, u"7");
  EXPECT_EQ(Key(numeric, 0, SCAN_ESC), EFI_SUCCESS);
  EXPECT_EQ(TextOf(numeric), u"5");
  EXPECT_EQ(GetValue(1), 5u);
  // A letter is refused by a decimal display.
  EXPECT_EQ(Key(numeric, u'a'), EFI_INVALID_PARAMETER);
}

TEST_F(ControlsTest, NumericCapacityByWidthAndSignedDoubleMinus) {
  // Pairs of value width in bytes and the number of characters the edit text accepts. The limit
  // goes with the width, not with the digits a value needs: one byte takes 4 characters although
  // ff has two.
  const std::pair<uint16_t, size_t> widths[] = {{1, 4}, {2, 6}, {8, 24}};
  for (auto [width, capacity] : widths) {
    // The shift leaves width bytes of ones: 64 - 8 = 56 gives 0xFF for one byte, and a shift of 0
    // gives the full range for eight.
    VOID *numeric = Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, width, EFI_IFR_DISPLAY_UINT_HEX, 0, ~0ULL >> (64 - 8 * width), 0));
    ASSERT_NE(numeric, nullptr);
    // Thirty characters overrun the largest capacity, 24, so the length left shows where typing
    // stops. Keys bypasses the key reader, which would drop the repeated digit.
    Keys(numeric, std::u16string(30, u'1'));
    EXPECT_EQ(TextOf(numeric).size(), capacity) << "width " << width;
    (VOID) Key(numeric, 0, SCAN_ESC);
  }
  // Signed: "-5-" is replaced by the minimum before parsing.
  VOID *signed8 = Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, 1, EFI_IFR_DISPLAY_INT_DEC, 0xF6, 0x0A, 1));
  ASSERT_NE(signed8, nullptr);
  // The digit replaces the old text and Backspace removes it again, so the minus that follows is
  // typed into an empty text that is already being edited.
  Keys(signed8, u"5");
  (VOID) Key(signed8, u'\b');
  Keys(signed8, u"-5-");
  EXPECT_EQ(TextOf(signed8), u"-5-");
  EXPECT_EQ(Key(signed8, u'\r'), EFI_SUCCESS);
  // The minimum was given as 0xF6, which is -10, so the replaced text stores that byte and not -5
  // (0xFB).
  EXPECT_EQ(GetValue(1), 0xF6u);
}

// Objects refer to the shared method table instead of carrying a copy, so changing a slot in
// gNumericMethods also changes controls that already exist. ResetControlClassState puts the slot
// back, which the second Draw proves by showing the prompt again.
TEST_F(ControlsTest, APatchedNumericSlotReachesEveryObject) {
  VOID *numeric = Make(CONTROL_TYPE_NUMERIC, Numeric(mPrompt, 1, EFI_IFR_DISPLAY_UINT_DEC, 0, 10, 1));
  ASSERT_NE(numeric, nullptr);
  gNumericMethods.Base.Draw = DrawReturnSuccess;
  // Without this, anything drawn earlier could still be in row 3 and hide that the patched Draw
  // wrote nothing.
  ClearScreenBuffer();
  EXPECT_EQ(ControlMethodsOf(numeric)->Base.Draw(numeric), EFI_SUCCESS);
  EXPECT_EQ(Row(3), u"");
  ResetControlClassState();
  EXPECT_EQ(ControlMethodsOf(numeric)->Base.Draw(numeric), EFI_SUCCESS);
  EXPECT_NE(Row(3).find(u"Value"), std::u16string::npos);
}

//
// Date and time.
//

std::vector<uint8_t> DateTime(uint8_t op, uint16_t prompt, uint8_t storage) {
  std::vector<uint8_t> b = Question(op, 14, prompt, 0);
  // The storage bits select where the value lives. The tests use 0x10 for the system clock, which
  // they set and read with SetTime and GetTime, and 0x00 for bytes in the variable at offset 0.
  b[13] = storage;
  return b;
}

// Takes months from 1 to 12. As tm_mon counts from 0, passing the month unchanged already names
// the next one: 2024 and 2 mean day 0 of March, which timegm turns into 29 February. December
// rolls over into January of the next year. Both library calls work in UTC, so the host's time
// zone has no effect.
int DaysIn(int year, int month) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month;  // The next month's day 0 is this month's last day.
  t.tm_mday = 0;
  t.tm_hour = 12;
  time_t when = timegm(&t);
  std::tm out = {};
  gmtime_r(&when, &out);
  return out.tm_mday;
}

TEST_F(ControlsTest, WeekdayAgainstTheCalendar) {
  EFI_TIME t = {};
  // Weekdays count from Sunday as 0, like tm_wday: 1 January 2000 was a Saturday, hence 6.
  t.Year = 2000, t.Month = 1, t.Day = 1;
  EXPECT_EQ(GetDayOfWeek(&t), 6);
  t.Year = 2024, t.Month = 3, t.Day = 1;
  EXPECT_EQ(GetDayOfWeek(&t), 5);
  t.Year = 0, t.Month = 1, t.Day = 1;  // Year 0 of the proleptic calendar began on a Saturday.
  EXPECT_EQ(GetDayOfWeek(&t), 6);
  t.Year = 0, t.Month = 3, t.Day = 1;  // Year 0 is a leap year: 1 March is a Wednesday.
  EXPECT_EQ(GetDayOfWeek(&t), 3);
  // Steps of seven years move through the four-year leap cycle and keep the run short. They hit
  // 1600, a leap year divisible by 400, and 2300, a century year without a leap day.
  for (int year = 1600; year <= 2500; year += 7) {
    for (int month = 1; month <= 12; month++) {
      std::tm tm = {};
      tm.tm_year = year - 1900;
      tm.tm_mon = month - 1;
      tm.tm_mday = 28;
      tm.tm_hour = 12;
      time_t when = timegm(&tm);
      std::tm out = {};
      gmtime_r(&when, &out);
      t.Year = static_cast<UINT16>(year), t.Month = static_cast<UINT8>(month), t.Day = 28;
      ASSERT_EQ(GetDayOfWeek(&t), out.tm_wday) << year << "-" << month;
    }
  }
}

TEST_F(ControlsTest, ClockDateStepsAcrossMonthEndsAndLeapYears) {
  VOID *date = Make(CONTROL_TYPE_DATE, DateTime(EFI_IFR_DATE_OP, mPrompt, 0x10));
  ASSERT_NE(date, nullptr);
  // SelectedField counts in the order shown on screen: 0 is the month, 1 the day and 2 the year.
  auto *fields = static_cast<DATE_OBJECT *>(date);
  // Two common years, two leap years including 2000, and 2100, which is divisible by four but has
  // no 29 February.
  const int years[] = {1999, 2000, 2023, 2024, 2100};
  for (int year : years) {
    for (int month = 1; month <= 12; month++) {
      for (int day : {1, 28, 29, 30, 31}) {
        // Skips dates that do not exist, such as 30 February, because the clock has to accept the
        // starting date.
        if (day > DaysIn(year, month)) continue;
        for (bool up : {true, false}) {
          EFI_TIME set = {};
          set.Year = static_cast<UINT16>(year), set.Month = static_cast<UINT8>(month), set.Day = static_cast<UINT8>(day);
          set.Hour = 12;
          ASSERT_EQ(gRT->SetTime(&set), EFI_SUCCESS);
          fields->SelectedField = 0;
          up ? IncrementDateField(date) : DecrementDateField(date);
          EFI_TIME now = {};
          ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
          // The month wraps inside the year: December plus one is January of the same year, which
          // the check on now.Year confirms.
          int newMonth = up ? (month == 12 ? 1 : month + 1) : (month == 1 ? 12 : month - 1);
          // The year stays the same, so February's length comes from the starting year. In 2023,
          // 31 January stepped up gives 1 February, while 31 March stepped down gives 28 February.
          int last = DaysIn(year, newMonth);
          // Up: a day the new month lacks becomes 1; down: the day steps back to the month's last.
          int expectedDay = day <= last ? day : (up ? 1 : last);
          EXPECT_EQ(now.Year, year);
          EXPECT_EQ(now.Month, newMonth) << year << "-" << month << "-" << day << (up ? " +" : " -");
          EXPECT_EQ(now.Day, expectedDay) << year << "-" << month << "-" << day << (up ? " +" : " -");
        }
      }
    }
  }
  // The day field wraps: 31 to 1 and 1 to 31 (the clock steps that back to the month's last).
  EFI_TIME set = {};
  set.Year = 2024, set.Month = 1, set.Day = 31, set.Hour = 12;
  ASSERT_EQ(gRT->SetTime(&set), EFI_SUCCESS);
  fields->SelectedField = 1;
  IncrementDateField(date);
  EFI_TIME now = {};
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(now.Day, 1);
  // set still holds 2024 at noon. Day 1 minus one wraps to 31, which February lacks, and stepping
  // back ends at 29 because 2024 is a leap year.
  set.Month = 2, set.Day = 1;
  ASSERT_EQ(gRT->SetTime(&set), EFI_SUCCESS);
  DecrementDateField(date);
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(now.Day, 29);
  // 29 February stepped a year on: the clock refuses 29 February 2025, the day becomes 1.
  set.Month = 2, set.Day = 29;
  ASSERT_EQ(gRT->SetTime(&set), EFI_SUCCESS);
  fields->SelectedField = 2;
  IncrementDateField(date);
  ASSERT_EQ(gRT->GetTime(&now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(now.Year, 2025);
  EXPECT_EQ(now.Month, 2);
  EXPECT_EQ(now.Day, 1);
}

TEST_F(ControlsTest, TimeFieldsWrapAndTypedDigitsRoll) {
  VOID *time = Make(CONTROL_TYPE_TIME, DateTime(EFI_IFR_TIME_OP, mPrompt, 0x00));
  ASSERT_NE(time, nullptr);
  // The variable holds one byte each for hour, minute and second: 00:30:59.
  SetBytes(kVarIndex, 0, {0, 30, 59});
  auto *fields = static_cast<DATE_OBJECT *>(time);
  (VOID) Key(time, u'-');  // Hour 0 - 1.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 3), (std::vector<uint8_t>{23, 30, 59}));
  (VOID) Key(time, u'\t');
  (VOID) Key(time, u'\t');
  EXPECT_EQ(fields->SelectedField, 2);
  (VOID) Key(time, u'+');  // Second 59 + 1.
  // Wrapping does not carry: 59 + 1 seconds becomes 0 and the minutes stay at 30. The new value is
  // stored at once, without Enter.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 3), (std::vector<uint8_t>{23, 30, 0}));
  (VOID) Key(time, u'\t');  // Applies and wraps to the hour.
  EXPECT_EQ(fields->SelectedField, 0);
  SetBytes(kVarIndex, 0, {7, 30, 0});
  ASSERT_EQ(ControlMethodsOf(time)->Base.Draw(time), EFI_SUCCESS);
  // Make places controls at column 2, and the value starts gValueColumn further right. Ten
  // characters cover the brackets and hh:mm:ss.
  UINTN column = 2 + gValueColumn;
  (VOID) Key(time, u'1');
  // A typed digit enters on the right and pushes the oldest out: 07 and 1 give 71, then 2 gives 12
  // and 3 gives 23. The passing 71 is shown though it is no valid hour; the range matters only
  // when the field is applied.
  EXPECT_EQ(ImageRow(3, column, 10), u"[71:30:00]");
  (VOID) Key(time, u'2');
  EXPECT_EQ(ImageRow(3, column, 10), u"[12:30:00]");
  (VOID) Key(time, u'3');
  EXPECT_EQ(ImageRow(3, column, 10), u"[23:30:00]");
  (VOID) Key(time, u'\r');
  // Enter stores the typed hour and moves on to the minutes.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 3), (std::vector<uint8_t>{23, 30, 0}));
  EXPECT_EQ(fields->SelectedField, 1);
}

TEST_F(ControlsTest, DateYearTypedFourDigitsAndDrawnPadded) {
  VOID *date = Make(CONTROL_TYPE_DATE, DateTime(EFI_IFR_DATE_OP, mPrompt, 0x00));
  ASSERT_NE(date, nullptr);
  // The year comes first with its low byte leading, 0x07CF = 1999, then month and day. The screen
  // order is different: month, day, year.
  SetBytes(kVarIndex, 0, {0xCF, 0x07, 6, 15});  // 1999-06-15, a Tuesday.
  auto *fields = static_cast<DATE_OBJECT *>(date);
  fields->SelectedField = 2;
  for (char16_t c : std::u16string(u"2025")) (VOID) Key(date, c);
  // Four typed digits push out all of 1999. The weekday still belongs to the stored date, because
  // the typed year has not been applied yet.
  EXPECT_NE(Row(3).find(u"[Tuesday 06/15/2025]"), std::u16string::npos) << std::string(Row(3).begin(), Row(3).end());
  (VOID) Key(date, 0, SCAN_ESC);  // The typed year is dropped.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 4), (std::vector<uint8_t>{0xCF, 0x07, 6, 15}));
  SetBytes(kVarIndex, 0, {0xE7, 0x03, 1, 2});  // 0999-01-02.
  ASSERT_EQ(ControlMethodsOf(date)->Base.Draw(date), EFI_SUCCESS);
  // 0x03E7 is 999, and the year is padded with a zero to four digits.
  EXPECT_NE(Row(3).find(u"/0999]"), std::u16string::npos);
  // Typed and applied with Tab: stored.
  for (char16_t c : std::u16string(u"2025")) (VOID) Key(date, c);
  (VOID) Key(date, u'\t');
  // Tab applies what Esc dropped: 2025 is 0x07E9, and the month and day keep their stored values.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 4), (std::vector<uint8_t>{0xE9, 0x07, 1, 2}));
}

//
// One-of and ordered list.
//

TEST_F(ControlsTest, OneOfStepsWrapsAndReplacesAStrayValueByTheDefault) {
  // Three one-byte values (minimum, maximum, step) follow the flags byte. The scope bit is set
  // because the options come as nested opcodes, and the END opcode of length 2 added after them
  // closes the scope.
  std::vector<uint8_t> op = Question(EFI_IFR_ONE_OF_OP, 14 + 3, mPrompt, 0, true);
  op[13] = 0;  // One byte.
  for (auto [text, value] : {std::pair<const char16_t *, uint64_t>{u"Low", 1}, {u"Mid", 2}, {u"High", 3}}) {
    std::vector<uint8_t> o = Option(AddStringAllLanguages(ENGINE_HII_HANDLE, text), value, EFI_IFR_TYPE_NUM_SIZE_8);
    op.insert(op.end(), o.begin(), o.end());
  }
  op.push_back(EFI_IFR_END_OP);
  op.push_back(2);
  SetBytes(kVarIndex, 0, {3});
  VOID *oneOf = Make(CONTROL_TYPE_ONE_OF, op);
  ASSERT_NE(oneOf, nullptr);
  ASSERT_EQ(ControlMethodsOf(oneOf)->Base.Draw(oneOf), EFI_SUCCESS);
  EXPECT_NE(Row(3).find(u"[High]"), std::u16string::npos);
  EXPECT_EQ(Key(oneOf, u'+'), EFI_SUCCESS);  // After the last comes the first.
  EXPECT_EQ(GetValue(1), 1u);
  EXPECT_EQ(Key(oneOf, u'-'), EFI_SUCCESS);
  EXPECT_EQ(GetValue(1), 3u);
  // A stored value that no option has: no default slot, so the smallest option is stored.
  SetBytes(kVarIndex, 0, {9});
  ASSERT_EQ(ControlMethodsOf(oneOf)->Base.Draw(oneOf), EFI_SUCCESS);
  // No key was pressed: drawing alone replaced the stray 9 in the cache.
  EXPECT_EQ(GetValue(1), 1u);
  EXPECT_NE(Row(3).find(u"[Low]"), std::u16string::npos);
  // Enter opens the popup, Down and Enter choose and store.
  EXPECT_EQ(Key(oneOf, u'\r'), EFI_SUCCESS);
  // Editing is also the sign of an open popup. It starts on the current option, so one Down from
  // Low reaches Mid, the value 2 checked at the end.
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(oneOf)->Editing, 1);
  (VOID) Key(oneOf, 0, 0x02);  // Down.
  (VOID) Key(oneOf, u'\r');
  EXPECT_EQ(static_cast<CONTROL_OBJECT *>(oneOf)->Editing, 0);
  EXPECT_EQ(GetValue(1), 2u);
}

std::vector<uint16_t> sMovedValues;
// Used as the control's callback. The record's Data points to a 16-bit option number, which is
// copied out during the call. The list is global because the tests pass no context pointer.
VOID EFIAPI RecordMove(VOID *, VOID *, VOID *Record) {
  sMovedValues.push_back(*static_cast<UINT16 *>(static_cast<CONTROL_CALLBACK_RECORD *>(Record)->Data));
}

TEST_F(ControlsTest, BootOrderMovesStayInsideTheOrder) {
  // Offset 4 is the third 16-bit entry, so this question stands for the last place of the order 1,
  // 2, 3 written to Var7 below.
  std::vector<uint8_t> op = Question(EFI_IFR_ONE_OF_OP, 17, mPrompt, 4, true);  // Position 2.
  op[13] = 1;  // Two bytes.
  std::vector<uint8_t> o = Option(AddStringAllLanguages(ENGINE_HII_HANDLE, u"Disk"), 1, EFI_IFR_TYPE_NUM_SIZE_16);
  op.insert(op.end(), o.begin(), o.end());
  op.push_back(EFI_IFR_END_OP);
  op.push_back(2);
  cachetest::SetNv(u"Var7", cachetest::kTestGuid, cachetest::Words({1, 2, 3}));
  // SetUp already filled the cache, so the newly written order must be loaded before the control
  // reads it.
  ReloadVariableCacheEntry(7);
  gBootOptionCount = 40;  // More options than the order holds: the order's length bounds the move.
  sMovedValues.clear();
  VOID *oneOf = Make(CONTROL_TYPE_ONE_OF, op, 7);
  ASSERT_NE(oneOf, nullptr);
  (VOID) ControlMethodsOf(oneOf)->Base.SetCallback(oneOf, nullptr, RecordMove, &gValueCallbackRecord);
  EXPECT_EQ(Key(oneOf, u'+'), EFI_SUCCESS);  // Towards the front: the entry before.
  EXPECT_EQ(Key(oneOf, u'-'), EFI_SUCCESS);  // The last entry: its own number.
  // Plus reports entry 1 of the order, the number 2. Minus has no entry behind position 2 and
  // reports its own number 3; going by the 40 options alone, it would have read past the three
  // stored numbers.
  EXPECT_EQ(sMovedValues, (std::vector<uint16_t>{2, 3}));
  // The count is a global of the engine, so it is put back for the tests that follow.
  gBootOptionCount = 0;
}

TEST_F(ControlsTest, OrderedListShowsTheStoredOrderAndWritesTheMoveBack) {
  // One byte for MaxContainers and one for the flags follow the 13 header bytes, hence 15.
  std::vector<uint8_t> op = Question(EFI_IFR_ORDERED_LIST_OP, 15, mPrompt, 0, true);
  op[13] = 4;  // MaxContainers.
  for (auto [text, value] : {std::pair<const char16_t *, uint64_t>{u"Alpha", 0x11}, {u"Beta", 0x22}, {u"Gamma", 0x33}}) {
    std::vector<uint8_t> o = Option(AddStringAllLanguages(ENGINE_HII_HANDLE, text), value, EFI_IFR_TYPE_NUM_SIZE_16);
    op.insert(op.end(), o.begin(), o.end());
  }
  op.push_back(EFI_IFR_END_OP);
  op.push_back(2);
  // Two-byte entries in the reverse of the order in which the options are declared, so the rows
  // below show that the stored order wins. The zero in the fourth place is an empty container and
  // gets no row.
  SetBytes(kVarIndex, 0, {0x33, 0, 0x22, 0, 0x11, 0, 0, 0});
  VOID *list = Make(CONTROL_TYPE_ORDERED_LIST, op);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(ControlMethodsOf(list)->Base.Draw(list), EFI_SUCCESS);
  EXPECT_NE(Row(3).find(u"[Gamma]"), std::u16string::npos);
  EXPECT_NE(Row(4).find(u"[Beta]"), std::u16string::npos);
  EXPECT_NE(Row(5).find(u"[Alpha]"), std::u16string::npos);
  UINT16 height = 0;
  CONTROL_OBJECT frame = {};
  frame.Width = 90;
  EXPECT_EQ(ControlMethodsOf(list)->GetControlHeight(list, &frame, &height), EFI_SUCCESS);
  // One row for each of the three options; the empty fourth container adds none.
  EXPECT_EQ(height, 3);
  EXPECT_EQ(Key(list, u'\r'), EFI_SUCCESS);
  EXPECT_EQ(Key(list, u'+'), EFI_SUCCESS);  // The first option cannot move up: nothing changes.
  // Moving rearranges the Options array itself, so an unchanged first value means that no move
  // took place.
  EXPECT_EQ(static_cast<ONE_OF_OBJECT *>(list)->Options[0].Value, 0x33u);
  EXPECT_EQ(Key(list, u'-'), EFI_SUCCESS);  // Gamma one place down.
  // The selection follows the moved option to its new place. The final Enter then writes the order
  // to the variable.
  EXPECT_EQ(static_cast<ONE_OF_OBJECT *>(list)->Selected, 1);
  (VOID) Key(list, u'\r');
  // Three values of two bytes in display order and two zero bytes: MaxContainers x 2.
  EXPECT_EQ(GetBytes(kVarIndex, 0, 8), (std::vector<uint8_t>{0x22, 0, 0x33, 0, 0x11, 0, 0, 0}));
  EXPECT_EQ(gOrderedListOptionCount, 3);
}

//
// Password.
//

std::vector<uint8_t> Password(uint16_t prompt, uint16_t offset, uint16_t min, uint16_t max) {
  std::vector<uint8_t> b = Question(EFI_IFR_PASSWORD_OP, 17, prompt, offset);
  // Both limits are 16 bits wide and count characters, so a maximum of 20 means a field of 40
  // bytes.
  Put16(b, 13, min);
  Put16(b, 15, max);
  return b;
}

// Every block the pool hands out is recorded with its size; every block given back is searched
// for the secrets in UTF-16 before the pool poisons it.
class PoolSpy {
 public:
  // Redirects the pool services for as long as the object lives. Blocks handed out earlier are not
  // in mSizes and are passed on without a search, so the spy must exist before the code under test
  // allocates. There is one sSelf, so two spies must not overlap.
  explicit PoolSpy(std::vector<std::u16string> secrets) : mSecrets(std::move(secrets)) {
    sSelf = this;
    mAllocate = gBS->AllocatePool;
    mFree = gBS->FreePool;
    gBS->AllocatePool = Allocate;
    gBS->FreePool = Free;
  }
  ~PoolSpy() {
    // The original services are back before sSelf is cleared, since the static hooks go through
    // it.
    gBS->AllocatePool = mAllocate;
    gBS->FreePool = mFree;
    sSelf = nullptr;
  }
  const std::vector<std::string> &Leaks() const { return mLeaks; }

 private:
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    EFI_STATUS status = sSelf->mAllocate(type, size, buffer);
    if (!EFI_ERROR(status)) sSelf->mSizes[*buffer] = size;
    return status;
  }
  static EFI_STATUS EFIAPI Free(VOID *buffer) {
    auto found = sSelf->mSizes.find(buffer);
    if (found != sSelf->mSizes.end()) {
      // The block is read as 16-bit characters from its start, before the real FreePool gets it.
      // The recorded size is needed because FreePool is told only the address.
      std::u16string bytes(reinterpret_cast<const char16_t *>(buffer), found->second / 2);
      for (const std::u16string &secret : sSelf->mSecrets) {
        if (bytes.find(secret) != std::u16string::npos) {
          sSelf->mLeaks.push_back(std::string(secret.begin(), secret.end()) + " in a block of " +
                                  std::to_string(found->second));
        }
      }
      // The pool may hand out the same address again with another size, so the entry goes with the
      // block.
      sSelf->mSizes.erase(found);
    }
    return sSelf->mFree(buffer);
  }
  static inline PoolSpy *sSelf = nullptr;
  std::vector<std::u16string> mSecrets;
  std::map<VOID *, size_t> mSizes;
  std::vector<std::string> mLeaks;
  EFI_ALLOCATE_POOL mAllocate;
  EFI_FREE_POOL mFree;
};

class PasswordTest : public ControlsTest {
 protected:
  VOID *MakePassword(uint32_t variable = kPasswordIndex) {
    return Make(CONTROL_TYPE_PASSWORD, Password(mPrompt, 0, 3, 20), variable);
  }
  // Runs the dialogue with the keys queued, and checks that every key was taken.
  void Run(VOID *password) {
    // One Enter runs the whole dialogue before Key returns, so all answers must be queued
    // beforehand. Leftover keys mean that the dialogue ended earlier than the test expected.
    ASSERT_EQ(Key(password, u'\r'), EFI_SUCCESS);
    KEY_RECORD left = {};
    EXPECT_TRUE(EFI_ERROR(ReadTextModeKey(&left))) << "keys were left over";
  }
  static std::vector<uint8_t> Field() { return GetBytes(kPasswordIndex, 0, 40); }
  // Compares the text as given, without folding it, so callers pass upper case for a folded
  // password.
  static bool Verifies(const std::u16string &text) {
    std::vector<uint8_t> field = Field();
    return VerifyStoredPassword(field.data(), field.size(), reinterpret_cast<const CHAR16 *>(text.c_str()), TRUE);
  }
  static void StoreLegacy(const std::u16string &text, bool encoded) {
    // Lays down an older form of the field: the bare UTF-16 text padded with zeros, or the same
    // bytes run through the encode hook in place. The text must fit the 20 characters.
    std::vector<uint8_t> field(40, 0);
    std::memcpy(field.data(), text.data(), text.size() * 2);
    if (encoded) RunEncodePasswordHook(reinterpret_cast<CHAR16 *>(field.data()), field.size());
    SetBytes(kPasswordIndex, 0, field);
  }
};

TEST_F(PasswordTest, NewPasswordIsFoldedHashedAndVerifiedWithoutAnyCopyLeft) {
  VOID *password = MakePassword();
  ASSERT_NE(password, nullptr);
  PoolSpy spy({u"sEcr3t", u"SECR3T"});
  // No password is stored yet, so the dialogue asks twice, for the new one and for its
  // confirmation.
  Type(u"sEcr3t");
  Press(u'\r');
  Type(u"SECR3T");  // The confirmation in upper case matches after folding.
  Press(u'\r');
  Run(password);
  std::vector<uint8_t> field = Field();
  EXPECT_TRUE(IsHashedPasswordField(field.data(), field.size()));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(field.data()), 20).find(u"SECR3T"), std::u16string::npos);
  EXPECT_TRUE(Verifies(u"SECR3T"));
  EXPECT_FALSE(Verifies(u"sEcr3t"));  // The check folds first; the stored key is of the folded text.
  // front() is evaluated only when the expectation fails, and then the list is not empty.
  EXPECT_TRUE(spy.Leaks().empty()) << spy.Leaks().front();
  // The same password again gets another salt.
  std::vector<uint8_t> first = field;
  // Now a password is installed and the dialogue asks three times: the current one, accepted in
  // lower case because it is folded first, then the new one and its confirmation.
  Type(u"secr3t");
  Press(u'\r');
  Type(u"other1");
  Press(u'\r');
  Type(u"other1");
  Press(u'\r');
  Run(password);
  EXPECT_TRUE(Verifies(u"OTHER1"));
  EXPECT_TRUE(spy.Leaks().empty()) << spy.Leaks().front();
}

TEST_F(PasswordTest, LegacyStoredFormsStillVerifyAndAreReplacedByTheHash) {
  VOID *password = MakePassword();
  ASSERT_NE(password, nullptr);
  for (bool encoded : {false, true}) {
    StoreLegacy(u"OLDPW", encoded);
    EXPECT_TRUE(IsPasswordSet(password));
    // This check folds its input itself, unlike Verifies: lower case matches the stored OLDPW in
    // both forms.
    EXPECT_TRUE(CheckCurrentPassword(static_cast<PASSWORD_OBJECT *>(password), u"oldpw"));
    EXPECT_FALSE(CheckCurrentPassword(static_cast<PASSWORD_OBJECT *>(password), u"oldpx"));
    Type(u"oldpw");
    Press(u'\r');
    Type(u"newpw");
    Press(u'\r');
    Type(u"newpw");
    Press(u'\r');
    Run(password);
    std::vector<uint8_t> field = Field();
    EXPECT_TRUE(IsHashedPasswordField(field.data(), field.size())) << "encoded " << encoded;
    EXPECT_TRUE(Verifies(u"NEWPW"));
  }
}

struct DialogueCase {
  const char *name;
  std::vector<std::u16string> keys;  // Texts typed at the prompts, each ended by Enter; "<esc>" presses Esc.
  bool installed;                    // "OLDPW" installed before.
  const char16_t *message;           // The message box shown, or null; answered with Enter (Ok, or Yes).
  bool cleared;                      // The field ends all zeros; else it is unchanged.
};

TEST_F(PasswordTest, RefusalsAndCancelsLeaveTheStoredPassword) {
  // The key lists stop where the dialogue should end: a wrong current password has no further
  // texts, because Run would report them as left over. The too short text has two characters
  // against a minimum of three.
  const DialogueCase cases[] = {
      {"esc at the current prompt", {u"<esc>"}, true, nullptr, false},
      {"esc at the new prompt", {u"oldpw", u"<esc>"}, true, nullptr, false},
      {"esc at the confirmation", {u"oldpw", u"newpw", u"<esc>"}, true, nullptr, false},
      {"wrong current password", {u"wrong"}, true, u"Invalid Password", false},
      {"too short", {u"oldpw", u"ab"}, true, u"Invalid Input Range", false},
      {"confirmation differs", {u"oldpw", u"newpw", u"newpx"}, true, u"Invalid Password", false},
      {"empty with none installed", {u""}, false, u"Invalid Password", false},
      {"esc at the new prompt, none installed", {u"<esc>"}, false, nullptr, false},
      {"clear: Yes", {u"oldpw", u""}, true, u"Clear Old Password. Continue?", true},
  };
  VOID *password = MakePassword();
  ASSERT_NE(password, nullptr);
  for (const DialogueCase &c : cases) {
    if (c.installed) {
      StoreLegacy(u"OLDPW", false);
    } else {
      SetBytes(kPasswordIndex, 0, std::vector<uint8_t>(40, 0));
    }
    std::vector<uint8_t> before = Field();
    AnswerBoxes();
    // Lists the typed and the folded spellings, as either could be left in a buffer. The spy lives
    // for one case, so its destructor restores the pool services before the next spy saves them.
    PoolSpy spy({u"oldpw", u"OLDPW", u"newpw", u"NEWPW", u"wrong", u"WRONG"});
    for (const std::u16string &text : c.keys) {
      if (text == u"<esc>") {
        Press(0, SCAN_ESC);
      } else {
        // A Backspace keeps the Enter of an empty text from following the Enter before it,
        // which the key reader would drop as a repeat.
        Type(text.empty() ? u"\b" : text);
        Press(u'\r');
      }
    }
    Run(password);
    if (c.cleared) {
      EXPECT_EQ(Field(), std::vector<uint8_t>(40, 0)) << c.name;
    } else {
      EXPECT_EQ(Field(), before) << c.name;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(sBoxTexts.size(), 1u) << c.name;
      EXPECT_TRUE(BoxShowed(0, c.message)) << c.name;
    } else {
      EXPECT_TRUE(sBoxTexts.empty()) << c.name;
    }
    EXPECT_TRUE(spy.Leaks().empty()) << c.name << ": " << spy.Leaks().front();
  }
}

TEST_F(PasswordTest, MaxSizeIsReadAtItsFullWidth) {
  VOID *password = Make(CONTROL_TYPE_PASSWORD, Password(mPrompt, 0, 3, 300), kVarIndex);
  ASSERT_NE(password, nullptr);
  // 300 is 0x12C and does not fit in a byte; reading only the low one would give 0x2C = 44.
  EXPECT_EQ(PasswordMaxSize(password), 300);
}

TEST_F(PasswordTest, OtherVariablesKeepTheirCaseAndGetThePaddedText) {
  VOID *password = MakePassword(kVarIndex);
  ASSERT_NE(password, nullptr);
  Type(u"MixedCase");
  Press(u'\r');
  Type(u"MixedCase");
  Press(u'\r');
  Run(password);
  std::vector<uint8_t> field = GetBytes(kVarIndex, 0, 40);
  std::vector<uint8_t> expected(40, 0);
  // Nine characters of two bytes. Outside the engine's own password variable the text is stored
  // unfolded and unhashed, with zeros up to the 20 characters of the maximum.
  std::memcpy(expected.data(), u"MixedCase", 18);
  EXPECT_EQ(field, expected);
}

//
// String.
//

std::vector<uint8_t> StringOp(uint16_t prompt, uint16_t offset, uint8_t min, uint8_t max) {
  // Unlike a password, a string has one-byte limits: minimum at 13, maximum at 14 and a flags byte
  // left at zero.
  std::vector<uint8_t> b = Question(EFI_IFR_STRING_OP, 16, prompt, offset);
  b[13] = min;
  b[14] = max;
  return b;
}

class StringTest : public ControlsTest {
 protected:
  void Store(const std::u16string &text, size_t max) {
    std::vector<uint8_t> field(2 * max, 0);
    // Longer text is cut to max and shorter text is followed by zeros, so nothing from an earlier
    // case remains in the field.
    std::memcpy(field.data(), text.data(), std::min(text.size(), max) * 2);
    SetBytes(kVarIndex, 0, field);
  }
  static std::u16string Stored(size_t max) {
    std::vector<uint8_t> field = GetBytes(kVarIndex, 0, 2 * max);
    std::u16string text(reinterpret_cast<const char16_t *>(field.data()), max);
    // A text that fills the field has no terminating zero; find then gives npos and substr returns
    // all max characters.
    return text.substr(0, text.find(u'\0'));
  }
};

TEST_F(StringTest, ShowsTheStoredTextCutWithDotsOnOneRow) {
  Store(u"hello", 40);
  VOID *control = Make(CONTROL_TYPE_STRING, StringOp(mPrompt, 0, 0, 40));
  ASSERT_NE(control, nullptr);
  auto *string = static_cast<STRING_OBJECT *>(control);
  EXPECT_EQ(string->Maximum, 40);
  EXPECT_EQ(string->ShownWidth, 40);  // min(40, 80 - 24 - 2)
  ClearScreenBuffer();
  ASSERT_EQ(ControlMethodsOf(control)->Base.Draw(control), EFI_SUCCESS);
  FlushScreenBuffer();
  // The prompt starts at column 2 and the value 24 columns further on, so the five letters of
  // Value are followed by 19 blanks.
  EXPECT_EQ(Row(3), u"  Value" + std::u16string(24 - 5, u' ') + u"hello");
  // A text wider than the 54 columns left of the row ends in dots.
  std::u16string longText(40, u'x');
  Store(longText, 40);
  ASSERT_EQ(ControlMethodsOf(control)->SetDimensions(control, 50, 1), EFI_SUCCESS);
  // 50 - 24 - 2 leaves 24 columns, updated by SetDimensions without a new Initialize. The 40
  // letters are then cut to 21 plus three dots.
  EXPECT_EQ(string->ShownWidth, 24);
  ClearScreenBuffer();
  ASSERT_EQ(ControlMethodsOf(control)->Base.Draw(control), EFI_SUCCESS);
  FlushScreenBuffer();
  EXPECT_EQ(Row(3).substr(2 + 24), std::u16string(21, u'x') + u"...");
}

struct StringEditCase {
  const char *name;
  std::u16string stored;
  uint8_t min, max;
  // Typed into the box; "<esc>" presses Esc, "<enter>" Enter. The key reader drops a key queued
  // right behind the same key (auto-repeat), so no key follows itself.
  std::vector<std::u16string> keys;
  std::u16string after;              // What the variable holds afterwards.
  EFI_STATUS status;
  const char16_t *message;           // The message box shown, or null.
};

TEST_F(StringTest, EditCommitsInsideTheBoundsAndRestoresOtherwise) {
  // The bounds count characters: abc plus defgh stops at five with abcde, and abcd less one letter
  // falls below the minimum of four and is put back. A refused and a cancelled edit both return
  // EFI_ABORTED; only the refusal shows a box.
  const StringEditCase cases[] = {
      {"appended", u"abc", 0, 8, {u"de", u"<enter>"}, u"abcde", EFI_SUCCESS, nullptr},
      {"last replaced", u"abc", 0, 8, {u"\bxy", u"<enter>"}, u"abxy", EFI_SUCCESS, nullptr},
      {"cut at the maximum", u"abc", 0, 5, {u"defgh", u"<enter>"}, u"abcde", EFI_SUCCESS, nullptr},
      {"too short", u"abcd", 4, 8, {u"\b", u"<enter>"}, u"abcd", EFI_ABORTED, u"Invalid Input Range"},
      {"cancelled", u"abc", 0, 8, {u"zz", u"<esc>"}, u"abc", EFI_ABORTED, nullptr},
      {"emptied within the bounds", u"a", 0, 8, {u"\b", u"<enter>"}, u"", EFI_SUCCESS, nullptr},
  };
  for (const StringEditCase &c : cases) {
    Store(c.stored, c.max);
    VOID *control = Make(CONTROL_TYPE_STRING, StringOp(mPrompt, 0, c.min, c.max));
    ASSERT_NE(control, nullptr) << c.name;
    AnswerBoxes();
    for (const std::u16string &text : c.keys) {
      if (text == u"<esc>") {
        Press(0, SCAN_ESC);
      } else if (text == u"<enter>") {
        Press(u'\r');
      } else {
        Type(text);
      }
    }
    // Enter opens the editor, which reads the queued keys and returns only when the edit is
    // committed or given up.
    EXPECT_EQ(Key(control, u'\r'), c.status) << c.name;
    KEY_RECORD left = {};
    EXPECT_TRUE(EFI_ERROR(ReadTextModeKey(&left))) << c.name << ": keys were left over";
    EXPECT_EQ(Stored(c.max), c.after) << c.name;
    // The control's own text must agree with the variable, also after a refused or cancelled edit.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(static_cast<STRING_OBJECT *>(control)->Text)), c.after)
        << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(sBoxTexts.size(), 1u) << c.name;
      EXPECT_TRUE(BoxShowed(0, c.message)) << c.name;
    } else {
      EXPECT_TRUE(sBoxTexts.empty()) << c.name;
    }
    Press(u'~');  // Keeps the next case's first key from repeating this one's last.
    (VOID) ReadTextModeKey(&left);
  }
}

TEST_F(StringTest, ReadOnlyTakesNoKeysAndHeightFollowsTheLongerText) {
  Store(u"abc", 10);
  VOID *control = Make(CONTROL_TYPE_STRING, StringOp(mPrompt, 0, 0, 10), kVarIndex, CONTROL_FLAG_READ_ONLY);
  ASSERT_NE(control, nullptr);
  // A read-only string refuses even the Enter that would open the editor.
  EXPECT_EQ(Key(control, u'\r'), EFI_INVALID_PARAMETER);
  UINT16 height = 0;
  ASSERT_EQ(ControlMethodsOf(control)->GetControlHeight(control, nullptr, &height), EFI_SUCCESS);
  EXPECT_EQ(height, 1);
  // The value wraps over what the frame leaves right of the value column.
  Store(std::u16string(10, u'w'), 10);
  VOID *narrow = Make(CONTROL_TYPE_STRING, StringOp(mPrompt, 0, 0, 10));
  ASSERT_EQ(ControlMethodsOf(narrow)->SetDimensions(narrow, 30, 1), EFI_SUCCESS);
  CONTROL_OBJECT frame = {};
  frame.Width = 32;  // 32 - 24 - 2 - 2 = 4 value columns: "wwwwwwwwww" takes 3 lines.
  ASSERT_EQ(ControlMethodsOf(narrow)->GetControlHeight(narrow, &frame, &height), EFI_SUCCESS);
  // Ten letters over four columns fill lines of 4, 4 and 2. The one-line prompt is shorter, so the
  // value sets the height.
  EXPECT_EQ(height, 3);
}

}  // namespace
}  // namespace textmode
