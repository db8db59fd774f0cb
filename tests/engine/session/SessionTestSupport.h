// A formset assembled from text, published in the emulated HII database by the board's callback
// driver, which records every call (action, question, type, value bytes and, for a string value,
// the text it names, with the engine's flags during the call) and answers as the test says; the
// session's tables are loaded from it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "engine/HiiStrings.h"
#include "engine/cache/VariableCache.h"
#include "engine/defaults/PageValues.h"
#include "engine/formsets/FormsetLoader.h"
#include "engine/ifr/IfrTables.h"
#include "engine/session/CallbackContext.h"
#include "engine/session/DriverCallbacks.h"
#include "host/drivers/CallbackDriver.h"
#include "host/hii/HiiBuilders.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/HiiConfigAccess.h"
#include "tools/ifr/IfrAssembler.h"

namespace sessiontest {

inline LANGUAGE_ENTRY kLanguages[] = {{"en-US", u"en-US", u"English", 0}, {"fr-FR", u"fr-FR", u"Francais", 0}};

// One call the driver saw, with what the engine's flags said during it.
struct DriverCall {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;
  std::vector<UINT8> Value;  // The first 22 bytes.
  std::u16string Text;       // The text of a string value's id, read during the call.
  UINT8 BrowserActive;
  UINT8 DriverCallActive;
  UINT64 CurrentAction;
  EFI_HII_HANDLE ContextHandle;
  UINT32 ContextValue;
};

// Answers a call: may change the value and set a request; returns the status.
using DriverAnswer = std::function<EFI_STATUS(const DriverCall &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *)>;

// The board's callback driver with the engine's view of each call recorded beside it.
struct ScriptedDriver {
  std::unique_ptr<host::drivers::CallbackDriver> Host;
  EFI_HII_HANDLE HiiHandle = nullptr;
  std::vector<DriverCall> Calls;
  DriverAnswer Answer;

  EFI_STATUS Start(std::vector<UINT8> PackageList) {
    Host = std::make_unique<host::drivers::CallbackDriver>(std::move(PackageList));
    Host->readString = [](EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
      CHAR16 *Text = GetHiiString(Handle, Id, nullptr);
      std::u16string Result = Text != nullptr ? Text : u"";
      FreePoolAndClear(&Text);
      return Result;
    };
    Host->observer = [this](host::drivers::CallbackCall &Call) {
      Calls.push_back({Call.action, Call.questionId, Call.type, Call.value, Call.text, gBrowserActive,
                       gDriverCallActive, gCurrentBrowserAction, gCallbackContextHandle, gCallbackContextValue});
    };
    Host->answer = [this](const host::drivers::CallbackCall &, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *Request) -> EFI_STATUS {
      return Answer ? Answer(Calls.back(), Value, Request) : EFI_SUCCESS;
    };
    EFI_STATUS Status = Host->Start();
    HiiHandle = Host->HiiHandle();
    return Status;
  }
};

// The string ids of an assembled formset as the builders' string list (id 1 first).
inline std::vector<std::u16string> StringList(const tools::ifr::AssembledForms &Forms, const std::u16string &Suffix) {
  std::vector<std::u16string> List;
  for (const auto &[Id, Text] : Forms.strings) {
    if (List.size() < Id) List.resize(Id);
    List[Id - 1] = Text + Suffix;
  }
  return List;
}

class SessionFixture : public ::testing::Test {
 protected:
  ScriptedDriver Driver;
  UINT32 PageIndex = 0;

  void SetUp() override {
    ResetEngineState();
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    kLanguages[0].NameStringId = 0;
    kLanguages[1].NameStringId = 0;
    gLanguages = kLanguages;
    gLanguageCount = 2;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7, 6,
                               const_cast<char *>("en-US")),
              EFI_SUCCESS);
  }
  void TearDown() override {
    gLanguages = nullptr;  // The tests' own array.
    gLanguageCount = 0;
    ResetEngineState();
    Driver.Host.reset();
  }

  // Publishes the source's formset (strings in en-US, and in fr-FR with " (fr)" added) behind
  // the scripted driver and loads the session's tables.
  void Publish(const std::string &Source) {
    tools::ifr::AssembledForms Forms;
    std::string Error;
    ASSERT_TRUE(tools::ifr::AssembleIfr(Source, "formset", &Forms, &Error)) << Error;
    std::vector<uint8_t> List = host::hii::MakePackageList(
        EFI_GUID{0x5E551000, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
        {Forms.package, host::hii::MakeStringPackage("en-US", StringList(Forms, u"")),
         host::hii::MakeStringPackage("fr-FR", StringList(Forms, u" (fr)"))});
    ASSERT_EQ(Driver.Start(List), EFI_SUCCESS);
    ASSERT_EQ(LoadDynamicFormsets(), EFI_SUCCESS);
    for (UINT32 Index = 0; Index < SessionPageCount(); Index++) {
      const PAGE_INFO *Page = SessionPage(Index);
      if (Page != nullptr && Page->HiiHandle == reinterpret_cast<UINTN>(Driver.HiiHandle) && PageIndex == 0) {
        PageIndex = Index;
      }
    }
    ASSERT_NE(PageIndex, 0u);
  }

  UINT32 StoreIndex(const std::u16string &Name) {
    for (UINT32 Index = 0; Index < GetVariableCount(); Index++) {
      if (std::u16string(GetVariableRecord(Index)->Name) == Name) return Index;
    }
    ADD_FAILURE() << "no store";
    return 0;
  }

  CONTROL_INFO *Control(UINT16 QuestionId, UINT32 Page = 0) {
    UINT32 Index = 0;
    CONTROL_INFO *Found = nullptr;
    EXPECT_EQ(FindControlByQuestionId(Page == 0 ? PageIndex : Page, QuestionId, &Index), EFI_SUCCESS);
    EXPECT_EQ(GetControlInfo(Page == 0 ? PageIndex : Page, Index, &Found), EFI_SUCCESS);
    return Found;
  }

  std::u16string Text(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR16 *Language = nullptr) {
    CHAR16 *Found = GetHiiString(Handle, Id, Language);
    std::u16string Result = Found != nullptr ? Found : u"<none>";
    FreePoolAndClear(&Found);
    return Result;
  }
};

}  // namespace sessiontest
