// The variables of the global variable GUID: SetVariable's rules for the names, attributes, sizes
// and contents the standard defines, the read-only ones, the language pair kept in step, and the
// board's defaults published at boot without overwriting stored values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/HostCore.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"

namespace {

// Checks how SetVariable and GetVariable treat the global variable GUID, on a core that the
// fixture boots before each test and shuts down after it. Set and Get wrap the two runtime calls,
// while Text and LoadOption build contents for them, so a test reads as writes and the statuses or
// texts they lead to. Tests about defaults or the language pair publish the global variables
// first. The last test boots repeatedly over one store file to see what survives.
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;

// Empty Data goes in as a null pointer with size zero, which UEFI takes as a request to delete the
// variable. The casts are there because SetVariable takes non-const pointers.
EFI_STATUS Set(const char16_t *Name, UINT32 Attributes, const std::vector<UINT8> &Data) {
  return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, Data.size(),
                          Data.empty() ? nullptr : const_cast<UINT8 *>(Data.data()));
}

// "fra" becomes 66 72 61 00. With Terminated false the closing zero is left off, which gives the
// malformed text that the refusal cases need.
std::vector<UINT8> Text(const char *Ascii, bool Terminated = true) {
  std::string Value(Ascii);
  std::vector<UINT8> Bytes(Value.begin(), Value.end());
  if (Terminated) {
    Bytes.push_back(0);
  }
  return Bytes;
}

// The value of a global variable as text ("<status N>" when it cannot be read).
std::string Get(const char16_t *Name, UINT32 *Attributes = nullptr) {
  char Buffer[256] = {};
  UINTN Size = sizeof(Buffer) - 1;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, &Size, Buffer);
  if (EFI_ERROR(Status)) {
    // The mask keeps the low byte and drops the error bit, so EFI_NOT_FOUND reads as "<status
    // 14>". A failed read then cannot be mistaken for an empty value.
    return "<status " + std::to_string(Status & 0xFF) + ">";
  }
  // Size is tested first, so an empty value does not index before the buffer.
  return std::string(Buffer, Size > 0 && Buffer[Size - 1] == 0 ? Size - 1 : Size);
}

// A load option: attributes, path length, "A" as description, one end node as its path.
std::vector<UINT8> LoadOption(UINT16 PathLength = 4) {
  // The result has 14 bytes: four of attributes, two of path length, four for "A" and its
  // terminator in UTF-16, and the four-byte end node. A PathLength of 8 claims four bytes more
  // than are there. The high length byte is fixed at zero, so PathLength must stay below 256.
  return {1, 0, 0, 0, static_cast<UINT8>(PathLength), 0, 'A', 0, 0, 0, 0x7F, 0xFF, 4, 0};
}

class GlobalVariableTest : public ::testing::Test {
 protected:
  void SetUp() override { host::BootCore(); }
  void TearDown() override { host::ShutdownCore(); }
};

struct WriteCase {
  const char *name;
  const char16_t *variable;
  UINT32 attributes;
  std::vector<UINT8> data;
  EFI_STATUS expected;
};

TEST_F(GlobalVariableTest, SetVariableTakesOnlyWhatTheStandardDefines) {
  // The rows run in order on one core and share its variables. The two LangCodes rows show that
  // contents are judged before write protection: text without its zero is an invalid parameter,
  // well-formed text is write-protected. A made-up name is invalid to write but merely not found
  // when deleted.
  const WriteCase Cases[] = {
      {"Timeout", u"Timeout", NV | BS | RT, {5, 0}, EFI_SUCCESS},
      {"Timeout without runtime access", u"Timeout", NV | BS, {5, 0}, EFI_INVALID_PARAMETER},
      {"Timeout with boot-service access only", u"Timeout", BS, {5, 0}, EFI_INVALID_PARAMETER},
      {"Timeout of four bytes", u"Timeout", NV | BS | RT, {5, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {"a made-up name", u"ProbeGlobal", NV | BS | RT, {1}, EFI_INVALID_PARAMETER},
      {"deleting a made-up name", u"ProbeGlobal", 0, {}, EFI_NOT_FOUND},
      {"BootOrder of two entries", u"BootOrder", NV | BS | RT, {1, 0, 2, 0}, EFI_SUCCESS},
      {"BootOrder of an odd size", u"BootOrder", NV | BS | RT, {1, 0, 2}, EFI_INVALID_PARAMETER},
      {"BootNext of one byte", u"BootNext", NV | BS | RT, {1}, EFI_INVALID_PARAMETER},
      {"BootCurrent", u"BootCurrent", BS | RT, {1, 0}, EFI_SUCCESS},
      {"OsIndications of four bytes", u"OsIndications", NV | BS | RT, {0, 0, 0, 0}, EFI_INVALID_PARAMETER},
      {"Boot0001", u"Boot0001", NV | BS | RT, LoadOption(), EFI_SUCCESS},
      {"Boot000A", u"Boot000A", NV | BS | RT, LoadOption(), EFI_SUCCESS},
      {"Boot000g (not a hex number)", u"Boot000g", NV | BS | RT, LoadOption(), EFI_INVALID_PARAMETER},
      {"Boot00010 (five digits)", u"Boot00010", NV | BS | RT, LoadOption(), EFI_INVALID_PARAMETER},
      {"Boot0002 whose path runs past the data", u"Boot0002", NV | BS | RT, LoadOption(8), EFI_INVALID_PARAMETER},
      {"Boot0003 without a description terminator", u"Boot0003", NV | BS | RT, {1, 0, 0, 0, 4, 0, 'A', 0},
       EFI_INVALID_PARAMETER},
      {"ConOut holding a device path", u"ConOut", NV | BS | RT, {0x7F, 0xFF, 4, 0}, EFI_SUCCESS},
      {"ConOut holding a broken path", u"ConOut", NV | BS | RT, {0x7F, 0xFF, 8, 0}, EFI_INVALID_PARAMETER},
      {"Lang", u"Lang", NV | BS | RT, Text("fra"), EFI_SUCCESS},
      {"Lang without its terminator", u"Lang", NV | BS | RT, Text("fra", false), EFI_INVALID_PARAMETER},
      {"PlatformLang with boot-service access only", u"PlatformLang", BS, Text("en-US"), EFI_INVALID_PARAMETER},
      {"PlatformLang of a code no list has", u"PlatformLang", NV | BS | RT, Text("xx-XX"), EFI_SUCCESS},
      {"PlatformLangCodes", u"PlatformLangCodes", BS | RT, Text("en-US"), EFI_WRITE_PROTECTED},
      {"deleting PlatformLangCodes", u"PlatformLangCodes", 0, {}, EFI_WRITE_PROTECTED},
      {"LangCodes", u"LangCodes", BS | RT, Text("eng"), EFI_WRITE_PROTECTED},
      {"LangCodes that is no text", u"LangCodes", BS | RT, Text("eng", false), EFI_INVALID_PARAMETER},
      {"BootOptionSupport", u"BootOptionSupport", BS | RT, {3, 3, 0, 0}, EFI_WRITE_PROTECTED},
      {"OsIndicationsSupported", u"OsIndicationsSupported", BS | RT, {1, 0, 0, 0, 0, 0, 0, 0}, EFI_WRITE_PROTECTED},
      {"SecureBoot", u"SecureBoot", BS | RT, {1}, EFI_WRITE_PROTECTED},
  };
  for (const WriteCase &Case : Cases) {
    EXPECT_EQ(Set(Case.variable, Case.attributes, Case.data), Case.expected) << Case.name;
  }
  // Appending to a variable keeps its attribute rule.
  EXPECT_EQ(Set(u"BootOrder", NV | BS | RT | EFI_VARIABLE_APPEND_WRITE, {3, 0}), EFI_SUCCESS);
  // The variable exists with runtime access, yet an append that leaves that attribute out is
  // refused.
  EXPECT_EQ(Set(u"BootOrder", NV | BS | EFI_VARIABLE_APPEND_WRITE, {3, 0}), EFI_INVALID_PARAMETER);
}

TEST_F(GlobalVariableTest, PublishedDefaultsCarryTheStandardAttributes) {
  ASSERT_EQ(host::PublishGlobalVariables({}), EFI_SUCCESS);
  // Both code lists hold nine entries in the same order, one split by semicolons, the other packed
  // as three letters each. Position links them: ru-RU and rus are both fifth.
  struct {
    const char16_t *name;
    UINT32 attributes;
    const char *value;  // Null: not text.
  } Expected[] = {
      {u"PlatformLangCodes", BS | RT, "en-US;fr-FR;de-DE;es-ES;ru-RU;ja-JP;ko-KR;zh-Hans;zh-Hant"},
      {u"LangCodes", BS | RT, "engfradeusparusjpnkorzhozho"},
      {u"PlatformLang", NV | BS | RT, "en-US"},
      {u"Lang", NV | BS | RT, "eng"},
      {u"Timeout", NV | BS | RT, nullptr},
      {u"BootOptionSupport", BS | RT, nullptr},
      {u"OsIndicationsSupported", BS | RT, nullptr},
  };
  for (const auto &Variable : Expected) {
    UINT32 Attributes = 0;
    std::string Value = Get(Variable.name, &Attributes);
    // The value is printed on a mismatch because it holds the status text if the read failed.
    EXPECT_EQ(Attributes, Variable.attributes) << Value;
    if (Variable.value != nullptr) {
      EXPECT_EQ(Value, Variable.value);
    }
  }
  // The published lists stay as they are.
  EXPECT_EQ(Set(u"PlatformLangCodes", BS | RT, Text("en-US")), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Get(u"PlatformLangCodes"), "en-US;fr-FR;de-DE;es-ES;ru-RU;ja-JP;ko-KR;zh-Hans;zh-Hant");
}

TEST_F(GlobalVariableTest, PlatformLangAndLangFollowEachOther) {
  ASSERT_EQ(host::PublishGlobalVariables({}), EFI_SUCCESS);
  EXPECT_EQ(Set(u"PlatformLang", NV | BS | RT, Text("fr-FR")), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Lang"), "fra");
  EXPECT_EQ(Set(u"Lang", NV | BS | RT, Text("jpn")), EFI_SUCCESS);
  // The link works in this direction too: jpn and ja-JP are both sixth in their lists.
  EXPECT_EQ(Get(u"PlatformLang"), "ja-JP");
  // The two Chinese scripts share one three-letter code: it names the first of them.
  EXPECT_EQ(Set(u"PlatformLang", NV | BS | RT, Text("zh-Hant")), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Lang"), "zho");
  EXPECT_EQ(Set(u"Lang", NV | BS | RT, Text("zho")), EFI_SUCCESS);
  // Lang already held zho, but writing it again still moves PlatformLang from zh-Hant to zh-Hans.
  EXPECT_EQ(Get(u"PlatformLang"), "zh-Hans");
  // A code the lists lack changes only the variable written.
  EXPECT_EQ(Set(u"PlatformLang", NV | BS | RT, Text("xx-XX")), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Lang"), "zho");
}

TEST_F(GlobalVariableTest, PublishingKeepsStoredValuesWithTheStandardAttributes) {
  // The process id keeps test processes that run side by side from sharing a store file.
  std::filesystem::path Store =
      std::filesystem::temp_directory_path() / ("global-variables-" + std::to_string(::getpid()) + ".nvram");
  std::filesystem::remove(Store);
  // nvramPath points into this string, so it has to stay alive and unchanged for the later boots
  // that reuse Options.
  std::string StorePath = Store.string();
  host::CoreOptions Options;
  Options.nvramPath = StorePath.c_str();
  // Boots over the core that SetUp started, this time with the store file and without a shutdown
  // in between.
  host::BootCore(Options);
  ASSERT_EQ(host::PublishGlobalVariables({}), EFI_SUCCESS);
  ASSERT_EQ(Set(u"PlatformLang", NV | BS | RT, Text("de-DE")), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Timeout", NV | BS | RT, {9, 0}), EFI_SUCCESS);

  host::BootCore(Options);  // The next boot.
  ASSERT_EQ(host::PublishGlobalVariables({}), EFI_SUCCESS);
  EXPECT_EQ(Get(u"PlatformLang"), "de-DE");
  // The test did not write Lang itself: it followed PlatformLang to deu, and publishing did not
  // set it back to eng.
  EXPECT_EQ(Get(u"Lang"), "deu");
  EXPECT_EQ(Get(u"Timeout"), "\x09");  // Get drops the high byte as a terminator.
  // A stored value with other attributes than the standard's is replaced by the default.
  ASSERT_EQ(host::SetVariableRaw(u"Timeout", gEfiGlobalVariableGuid, NV, "\x01\x00", 2), EFI_SUCCESS);
  host::GlobalVariableDefaults Defaults;
  // Three differs from the earlier 9 and the raw 1, so the value read below shows which source
  // won.
  Defaults.timeout = 3;
  host::BootCore(Options);
  ASSERT_EQ(host::PublishGlobalVariables(Defaults), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"Timeout", &Attributes), "\x03");
  EXPECT_EQ(Attributes, NV | BS | RT);
  // Ends the core before its store file is removed. TearDown then calls ShutdownCore a second
  // time.
  host::ShutdownCore();
  std::filesystem::remove(Store);
}

}  // namespace
