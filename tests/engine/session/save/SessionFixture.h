// The board the save, discard and defaults tests run on: the text console with the driver's own
// strings (the confirmations are real engine message boxes answered with keys), the collation
// service of the boot options, a post-manager that records the boxes it is asked to show, and a
// variable table whose fixed indexes are the boot layer's.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/HiiStrings.h"
#include "engine/Services.h"
#include "engine/cache/VariableRules.h"
#include "engine/seams/ScreensSeam.h"
#include "engine/session/SaveActions.h"
#include "host/consoles/Consoles.h"
#include "host/consoles/Keyboard.h"
#include "tests/boot/options/BootTestSupport.h"
#include "tests/engine/text/TextModeFixture.h"

namespace sessiontest {

using boottest::Bytes;

inline std::vector<uint8_t> ReadFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Counts the signals of one protocol-notify GUID.
struct SignalCounter {
  static void EFIAPI Notify(EFI_EVENT, VOID *Context) { (*static_cast<int *>(Context))++; }
  int count = 0;
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  void Watch(EFI_GUID *Guid) {
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, &count, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(Guid, event, &registration), EFI_SUCCESS);
  }
  ~SignalCounter() {
    if (event != nullptr) (void)gBS->CloseEvent(event);
  }
};

class SessionFixture : public textmode::TextModeFixture {
 protected:
  void SetUp() override {
    TextModeFixture::SetUp();
    EFI_HANDLE Collation = nullptr;
    ASSERT_EQ(host::InstallUnicodeCollation(&Collation), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::vector<uint8_t> List = ReadFile(FW_DRIVER_STRINGS_HPK);
    ASSERT_GT(List.size(), 20u);
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase,
                                           reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr,
                                           &gHiiHandle),
              EFI_SUCCESS);
    cachetest::SetNv(u"PlatformLang", gEfiGlobalVariableGuid, {'e', 'n', '-', 'U', 'S', 0});
    Recorder.Install();
  }

  void TearDown() override {
    ResetEngineState();
    gResetRequired = 0;
    TextModeFixture::TearDown();
  }

  // The boot layer's indexes 7, 8, 11, 12, 22 and 23, the language at 1, JOXVYKSetup at 5, the
  // reset-request store at 30 ("Var30"); plain stores "Var<n>" of cachetest::kTestGuid elsewhere.
  void InstallTable() {
    std::vector<VARIABLE_INFO> Records = cachetest::PlainRecords(31);
    Records[1] = cachetest::Record(u"PlatformLang", gEfiGlobalVariableGuid);
    Records[5] = cachetest::Record(u"JOXVYKSetup", cachetest::kTestGuid);
    Records[7] = cachetest::Record(u"BootOrder", gEfiGlobalVariableGuid);
    Records[8] = cachetest::Record(u"LegacyDevOrder", gLegacyDevOrderGuid);
    Records[11] = cachetest::Record(u"BootManager", gBootManagerVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[12] = cachetest::Record(u"BootNowCount", gBootNowCountVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[22] = cachetest::Record(u"DriverManager", gDriverManagerVariableGuid, VARIABLE_FLAG_EFI_VARSTORE, 0,
                                    EFI_VARIABLE_BOOTSERVICE_ACCESS);
    Records[23] = cachetest::Record(u"DriverOrder", gEfiGlobalVariableGuid);
    Records[30].VarStoreId = RESET_REQUEST_VARSTORE_ID;
    cachetest::InstallVariableTable(Records);
  }

  static std::u16string VarName(UINT32 Index) {
    std::string Name = "Var" + std::to_string(Index);
    return std::u16string(Name.begin(), Name.end());
  }
  // Stores "Var<n>" with a value; reads it back ({0xEE} when missing).
  static void SetVar(UINT32 Index, const Bytes &Value) { cachetest::SetNv(VarName(Index), cachetest::kTestGuid, Value); }
  static Bytes GetVar(UINT32 Index) { return cachetest::GetNv(VarName(Index), cachetest::kTestGuid); }

  // Puts a value into the cache as an edit would.
  static void Edit(UINT32 Index, const Bytes &Value) {
    ASSERT_EQ(SetValueInVariableCache(Index, 0, Value.size(), Value.data()), EFI_SUCCESS);
  }

  host::consoles::Keyboard &Keys() { return *host::consoles::Consoles()->keyboard; }
  void Press(char16_t Character, uint16_t Scan = 0) {
    host::consoles::KeyStroke Stroke;
    Stroke.key.UnicodeChar = Character;
    Stroke.key.ScanCode = Scan;
    Keys().Press(Stroke);
  }
  void AnswerYes() { Press(u'\r'); }
  void AnswerNo() { Press(0, SCAN_ESC); }

  boottest::PostManagerRecorder Recorder;
};

}  // namespace sessiontest
