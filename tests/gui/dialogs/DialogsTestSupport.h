// Fixtures of the dialog tests: a 1024 x 768 screen with the root widget's page layer, the
// built-in font, the driver's strings the dialogs show, and a script step that runs inside the
// dialog's modal loop (after its first frame was painted).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "boot/post/PostManager.h"
#include "engine/HiiStrings.h"
#include "gui/app/Application.h"
#include "gui/app/Delegate.h"
#include "gui/app/Widget.h"
#include "gui/dialogs/Dialogs.h"
#include "host/core/HostCore.h"
#include "host/hii/HiiBuilders.h"
#include "host/hii/HostHii.h"
#include "platform/Guid/GlobalVariable.h"
#include "platform/Library/UefiLib.h"
#include "screens/layout/LayoutServices.h"
#include "tests/gui/widgets/WidgetsTestSupport.h"
#include "tests/gui/window/WindowTestSupport.h"

namespace dlgtest {

inline const bool kResetRegistered = [] {
  host::RegisterStateReset("gui/dialogs", [] {
    ResetDialogState();
    ResetLayoutServicesState();
  });
  return true;
}();

inline LANGUAGE_ENTRY kEnglish[] = {{"en-US", u"en-US", u"English", 0}};

// The strings of the driver's package by id.
inline std::vector<std::u16string> DriverStrings() {
  std::vector<std::u16string> List(520, u"");
  auto Set = [&](size_t Id, const char16_t *Text) { List[Id - 1] = Text; };
  Set(56, u"Ok");
  Set(57, u"Cancel");
  Set(58, u"Yes");
  Set(59, u"No");
  Set(75, u"Legend");
  Set(120, u"Select a File System");
  Set(201, u"FS0: USB stick");
  Set(202, u"FS1: hidden");
  Set(203, u"FS2: SATA disk");
  Set(204, u"FS3: hidden too");
  Set(210, u"Pick a drive");
  Set(211, u"Enter chooses");
  Set(503, u"Edit Box");
  Set(504, u"Please input..............");
  return List;
}

// A script step: runs once inside the next modal loop, after its first turn painted the frame.
class ScriptStep final : public CDelegate {
 public:
  explicit ScriptStep(std::function<void()> Step) : step(std::move(Step)) {}
  VOID Invoke() override {
    auto Run = std::move(step);
    step = nullptr;
    if (Run) Run();
  }
  std::function<void()> step;
};

class DialogFixture : public ::testing::Test {
 protected:
  guitest::TestDesktop Screen{1024, 768};
  widgettest::FontTable Fonts;
  CWindow *Layer = nullptr;
  std::vector<ScriptStep *> Steps;

  void SetUp() override {
    ASSERT_EQ(host::StartHiiDatabase(), EFI_SUCCESS);
    ASSERT_EQ(LocateHiiProtocols(), EFI_SUCCESS);
    std::vector<UINT8> List = host::hii::MakePackageList(EFI_GUID{0xD1A10632, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
                                                         {host::hii::MakeStringPackage("en-US", DriverStrings())});
    ASSERT_EQ(gHiiDatabase->NewPackageList(gHiiDatabase, host::hii::AsList(List), nullptr, &gHiiHandle), EFI_SUCCESS);
    gLanguages = kEnglish;
    gLanguageCount = 1;
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &gEfiGlobalVariableGuid, 7, 6,
                               const_cast<char *>("en-US")),
              EFI_SUCCESS);
    // The page layer of the root widget: every page is shown among its children.
    Layer = PoolNew<CWindow>(Screen.root);
    Layer->SetWidth(1024);
    Layer->SetHeight(768);
    CRootWidget *Root = GetRootWidget();
    Root->AttachWindowOrRelease(Layer);
    Root->ScreenWidth = 1024;
    Root->ScreenHeight = 768;
  }
  void TearDown() override {
    for (ScriptStep *Step : Steps) Step->Release();
    GetRootWidget()->Window = nullptr;  // The layer goes with the screen's root window.
    gLanguages = nullptr;
    gLanguageCount = 0;
  }

  // Runs Step inside the next modal loop.
  void During(std::function<void()> Step) {
    auto *Delegate = PoolNew<ScriptStep>(std::move(Step));
    Delegate->Post();
    Steps.push_back(Delegate);
  }

  static std::u16string Text(UINT16 Id) {
    CHAR16 *Found = GetHiiString(ENGINE_HII_HANDLE, Id, nullptr);
    std::u16string Result = Found != nullptr ? Found : u"<none>";
    FreePoolAndClear(&Found);
    return Result;
  }
  static LAYOUT_NODE *Node(LAYOUT_NODE *Root, UINT32 LocalId) {
    if (Root == nullptr) return nullptr;
    if (Root->LocalId == LocalId) return Root;
    for (LAYOUT_NODE *Child = Root->FirstChild; Child != nullptr; Child = Child->NextSibling) {
      if (LAYOUT_NODE *Found = Node(Child, LocalId)) return Found;
    }
    return nullptr;
  }
  // The text a label or button node shows (its string id's text).
  static std::u16string NodeText(LAYOUT_NODE *Root, UINT32 LocalId) {
    LAYOUT_NODE *Found = Node(Root, LocalId);
    if (Found == nullptr || Found->ItemData == nullptr) return u"<no node>";
    return Text(static_cast<LAYOUT_STATIC_KIND_DATA *>(Found->ItemData->KindData)->StringId);
  }
  static INT32 WindowX(LAYOUT_NODE *Root, UINT32 LocalId) {
    LAYOUT_NODE *Found = Node(Root, LocalId);
    return Found != nullptr && Found->Widget != nullptr ? Found->Widget->GetWindow()->GetX() : -1;
  }
  // Presses a button node as Enter on it does.
  static void Press(LAYOUT_NODE *Root, UINT32 LocalId) {
    LAYOUT_NODE *Found = Node(Root, LocalId);
    ASSERT_NE(Found, nullptr);
    ASSERT_NE(Found->Widget, nullptr);
    Found->Widget->OnKey(KEY_ACTION_ENTER);
  }
  // Esc as a popup page reports it to the item handler.
  static void Escape(LAYOUT_NODE *Root) {
    INT32 Event[2] = {13, 0};
    OnGuiItemEvent(Root->ItemData, Event, nullptr, 0);
  }
  void Golden(const char *Name) {
    Screen.Frame();
    guitest::ExpectGoldenFrame(Screen.screen.device, Name);
  }
};

}  // namespace dlgtest
