// The text console over a scripted input panel and pointer device: where the console window goes
// around the panel, how the panel's Blt reaches the console's image (whole, in parts, with a row
// delta, and back), the pointer that the panel sees only over itself, and the toggle and the
// edit boxes' show and hide.
#include "gui/dialogs/TextConsole.h"

#include "gui/app/Timers.h"

#include "tests/gui/dialogs/DialogsTestSupport.h"

namespace dlgtest {
namespace {

// The initializer runs during static initialization, so the reset is registered before a test
// starts. It covers the console's own globals, which the fixtures' "gui/dialogs" reset does not
// name; a console left over from one test would break checks such as gTextConsole being null when
// no panel is installed.
inline const bool kConsoleResetRegistered = [] {
  host::RegisterStateReset("gui/dialogs/console", [] { ResetTextConsoleState(); });
  return true;
}();

// An input panel that draws a pattern, records its calls and answers its area.
struct FakePanel {
  // Has to stay the first member: Of() turns the protocol pointer a callback receives straight
  // back into the FakePanel around it. The static_assert below the struct stops the build if the
  // offset changes.
  INPUT_PANEL_PROTOCOL protocol{};
  INT32 x = 212, y = 500;
  UINT32 width = 600, height = 200;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *graphics = nullptr;
  POINTER_DEVICE_PROTOCOL *pointer = nullptr;
  // Modes are kept apart from calls, so a test can compare the start/show/hide/stop order without
  // SetMode entries in between.
  std::vector<UINT32> modes;
  std::vector<std::string> calls;

  static FakePanel *Of(INPUT_PANEL_PROTOCOL *This) { return reinterpret_cast<FakePanel *>(This); }
  // Gives each column and row of the panel its own look, so a shifted or wrongly strided copy
  // shows up. The column is scaled to 16 bits over red and green, the row goes into blue: (599,
  // 199) gives 599 * 65536 / 600 = 65426 = 0xFF92 and 199 = 0xC7, hence 0xFFFF92C7. The divisor
  // 600 matches the default width.
  static UINT32 Pattern(UINT32 Column, UINT32 Row) { return 0xFF000000u | (Column * 0x10000u / 600 << 8) | (Row & 0xFF); }

  static EFI_STATUS EFIAPI Start(INPUT_PANEL_PROTOCOL *This) { return Of(This)->Log("start"); }
  static EFI_STATUS EFIAPI Show(INPUT_PANEL_PROTOCOL *This) {
    // Shown lives in the protocol structure itself, so the fake has to keep it current; the tests
    // read it to learn whether the panel is up, whichever path showed or hid it.
    This->Shown = 1;
    return Of(This)->Log("show");
  }
  static EFI_STATUS EFIAPI Hide(INPUT_PANEL_PROTOCOL *This) {
    This->Shown = 0;
    return Of(This)->Log("hide");
  }
  static EFI_STATUS EFIAPI Stop(INPUT_PANEL_PROTOCOL *This) { return Of(This)->Log("stop"); }
  static EFI_STATUS EFIAPI SetMode(INPUT_PANEL_PROTOCOL *This, UINT32 Mode) {
    Of(This)->modes.push_back(Mode);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetSize(INPUT_PANEL_PROTOCOL *This, UINT32 *W, UINT32 *H) {
    *W = Of(This)->width;
    *H = Of(This)->height;
    return EFI_SUCCESS;
  }
  // Y comes before X in this protocol, here and in GetPosition. Swapping them would still compile,
  // as both are INT32.
  static EFI_STATUS EFIAPI SetPosition(INPUT_PANEL_PROTOCOL *This, UINT32, INT32 Y, INT32 X) {
    Of(This)->x = X;
    Of(This)->y = Y;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetPosition(INPUT_PANEL_PROTOCOL *This, UINT32, INT32 *Y, INT32 *X) {
    *X = Of(This)->x;
    *Y = Of(This)->y;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetPointerDevice(INPUT_PANEL_PROTOCOL *This, POINTER_DEVICE_PROTOCOL *Pointer) {
    Of(This)->pointer = Pointer;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SetGraphicsOutput(INPUT_PANEL_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics,
                                             UINT32 Register) {
    // A zero Register withdraws the output, so graphics is null again and the fixture's Blt helper
    // must not be used after it.
    Of(This)->graphics = Register ? Graphics : nullptr;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetImage(INPUT_PANEL_PROTOCOL *This, VOID **Buffer) {
    // The caller supplies the buffer, and it must hold width * height 32-bit pixels without row
    // padding: 600 * 200 * 4 = 480000 bytes at the default size. Nothing is allocated here.
    auto *Pixels = static_cast<UINT32 *>(*Buffer);
    for (UINT32 Row = 0; Row < Of(This)->height; Row++)
      for (UINT32 Column = 0; Column < Of(This)->width; Column++) Pixels[Row * Of(This)->width + Column] = Pattern(Column, Row);
    return EFI_SUCCESS;
  }

  FakePanel() {
    protocol.Start = Start;
    protocol.Show = Show;
    protocol.Hide = Hide;
    protocol.Stop = Stop;
    protocol.SetMode = SetMode;
    protocol.GetSize = GetSize;
    protocol.SetPosition = SetPosition;
    protocol.GetPosition = GetPosition;
    protocol.SetPointerDevice = SetPointerDevice;
    protocol.SetGraphicsOutput = SetGraphicsOutput;
    protocol.GetImage = GetImage;
  }
  EFI_STATUS Log(const char *Call) {
    calls.push_back(Call);
    return EFI_SUCCESS;
  }
};
static_assert(offsetof(FakePanel, protocol) == 0);

// The platform's pointer: a position and buttons the test sets.
struct FakePointer {
  POINTER_DEVICE_PROTOCOL protocol{};
  INT32 x = 0, y = 0;
  UINT32 buttons = 0;
  // The callbacks ignore their protocol argument and read through this pointer, so the most
  // recently constructed FakePointer answers for all. The fixture makes one per test, which keeps
  // it unambiguous.
  static inline FakePointer *current = nullptr;
  static EFI_STATUS EFIAPI GetPosition(POINTER_DEVICE_PROTOCOL *, INT32 *X, INT32 *Y, INT32 *Z) {
    *X = current->x;
    *Y = current->y;
    *Z = 7;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetButtonState(POINTER_DEVICE_PROTOCOL *, UINT32 *State) {
    *State = current->buttons;
    return EFI_SUCCESS;
  }
  FakePointer() {
    current = this;
    protocol.GetPosition = GetPosition;
    protocol.GetButtonState = GetButtonState;
  }
};

// Adds a pointer device to every console test and leaves the panel to InstallPanel(), so that the
// case without a panel can be tested as well. Both fakes are members and so outlive the protocol
// interfaces that TearDown removes.
class TextConsoleTest : public DialogFixture {
 protected:
  FakePanel Panel;
  FakePointer Pointer;
  // Null asks InstallProtocolInterface for a new handle. It also tells TearDown whether the panel
  // was installed at all.
  EFI_HANDLE PanelHandle = nullptr;
  EFI_HANDLE PointerHandle = nullptr;

  void SetUp() override {
    // Comes first because the base sets up the string database and the page layer that the console
    // window is later attached to.
    DialogFixture::SetUp();
    ASSERT_EQ(gBS->InstallProtocolInterface(&PointerHandle, &gPointerDeviceProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Pointer.protocol),
              EFI_SUCCESS);
  }
  void InstallPanel() {
    ASSERT_EQ(gBS->InstallProtocolInterface(&PanelHandle, &gInputPanelProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Panel.protocol),
              EFI_SUCCESS);
  }
  void TearDown() override {
    if (PanelHandle != nullptr) {
      (void)gBS->UninstallProtocolInterface(PanelHandle, &gInputPanelProtocolGuid, &Panel.protocol);
    }
    (void)gBS->UninstallProtocolInterface(PointerHandle, &gPointerDeviceProtocolGuid, &Pointer.protocol);
    // The base is torn down last, in the reverse order of SetUp, after both protocols are gone.
    DialogFixture::TearDown();
  }
  static UINT32 ImagePixel(UINT32 Column, UINT32 Row) {
    SkBitmap *Bitmap = gTextConsole->ImageWindow->GetBackgroundImage();
    // Returns 0 when there is no image. The pixels the tests expect have an alpha of 0xFF, so a
    // missing image cannot pass for a drawn one.
    return Bitmap != nullptr ? *Bitmap->getAddr32(static_cast<int>(Column), static_cast<int>(Row)) : 0;
  }
  EFI_STATUS Blt(std::vector<UINT32> &Buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN Sx, UINTN Sy,
                 UINTN Dx, UINTN Dy, UINTN W, UINTN H, UINTN Delta = 0) {
    // Draws as the panel would, through the output the console handed to SetGraphicsOutput, so a
    // successful ShowInputPanel has to come first. The console's side of a copy is in screen
    // coordinates, the buffer's side counts from the buffer's start. A Delta of 0 means that the
    // buffer's rows are exactly W pixels long.
    return Panel.graphics->Blt(Panel.graphics, reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Buffer.data()),
                               Operation, Sx, Sy, Dx, Dy, W, H, Delta);
  }
};

TEST_F(TextConsoleTest, WithoutAPanelNothingHappens) {
  EXPECT_EQ(InstallTextConsole(), EFI_NOT_FOUND);
  EXPECT_EQ(ShowInputPanel(3), EFI_NOT_FOUND);
  EXPECT_EQ(ToggleTextConsole(), EFI_NOT_FOUND);
  // Hiding succeeds even though nothing was shown, unlike the three calls before it, so a caller
  // can hide without first checking for a panel.
  EXPECT_EQ(HideInputPanel(), EFI_SUCCESS);
  EXPECT_FALSE(IsPointerOverTextConsole(300, 600));
  EXPECT_EQ(TextConsoleBlt(nullptr, nullptr, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0), EFI_NOT_READY);
  EXPECT_EQ(gTextConsole, nullptr);
}

TEST_F(TextConsoleTest, TheConsoleFramesThePanelAndShowsItsImage) {
  InstallPanel();
  ASSERT_EQ(ShowInputPanel(3), EFI_SUCCESS);
  EXPECT_EQ(Panel.calls, (std::vector<std::string>{"start", "show"}));
  EXPECT_EQ(Panel.modes, std::vector<UINT32>{3});
  ASSERT_NE(gTextConsole, nullptr);
  EXPECT_EQ(gTextConsoleWindow, gTextConsole->GetWindow());
  EXPECT_EQ(gTextConsoleWindow->GetParent(), Layer);
  EXPECT_EQ(gTextConsole->TitleHeight, 40);
  // The window is built around the panel at (212, 500), 600 x 200: a border of 2 gives x = 212 - 2
  // = 210 and a width of 600 + 4 = 604; the title of 40 gives y = 500 - 40 = 460 and a height of
  // 40 + 200 + 2 = 242. The image therefore lies at (2, 40) in the window and exactly over the
  // panel's own area.
  EXPECT_EQ(gTextConsoleWindow->GetX(), 210);
  EXPECT_EQ(gTextConsoleWindow->GetY(), 460);
  EXPECT_EQ(gTextConsoleWindow->GetWidth(), 604);
  EXPECT_EQ(gTextConsoleWindow->GetHeight(), 242);
  EXPECT_EQ(gTextConsole->ImageWindow->GetX(), 2);
  EXPECT_EQ(gTextConsole->ImageWindow->GetY(), 40);
  EXPECT_EQ(gTextConsole->ImageWindow->GetWidth(), 600);
  EXPECT_EQ(gTextConsole->ImageWindow->GetHeight(), 200);
  // The last pixel proves that the whole picture from GetImage arrived with the right row length.
  EXPECT_EQ(ImagePixel(599, 199), FakePanel::Pattern(599, 199));
  Golden("text_console_panel");
}

TEST_F(TextConsoleTest, BltReplacesPatchesAndReadsTheImage) {
  InstallPanel();
  ASSERT_EQ(ShowInputPanel(1), EFI_SUCCESS);
  ASSERT_NE(Panel.graphics, nullptr);

  std::vector<UINT32> Whole(600 * 200, 0xFF112233);
  // The destination is a screen position: (212, 500) is the panel's corner and thus pixel (0, 0)
  // of the image.
  ASSERT_EQ(Blt(Whole, EfiBltBufferToVideo, 0, 0, 212, 500, 600, 200), EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(0, 0), 0xFF112233u);
  EXPECT_EQ(ImagePixel(599, 199), 0xFF112233u);

  // A 10 x 10 rectangle at the panel's top-left keeps the rest of the image.
  std::vector<UINT32> Patch(10 * 10, 0xFFAA0000);
  ASSERT_EQ(Blt(Patch, EfiBltBufferToVideo, 0, 0, 212, 500, 10, 10), EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(9, 9), 0xFFAA0000u);
  EXPECT_EQ(ImagePixel(10, 9), 0xFF112233u);
  EXPECT_EQ(ImagePixel(300, 100), 0xFF112233u);

  // A rectangle taken out of a wider buffer: its rows are Delta bytes apart.
  std::vector<UINT32> Wide(40 * 20, 0xFF000000);
  for (UINT32 Row = 5; Row < 9; Row++)
    for (UINT32 Column = 3; Column < 7; Column++) Wide[Row * 40 + Column] = 0xFF00BB00 + Row * 16 + Column;
  // Reads from column 3, row 5 of the 40-pixel-wide buffer, whose rows are 160 bytes apart, and
  // lands at (312 - 212, 600 - 500) = (100, 100). Since each source pixel carries its row and
  // column, 0xFF00BB53 must be first and 0xFF00BB86 last; a wrong offset or stride would bring in
  // black or another value.
  ASSERT_EQ(Blt(Wide, EfiBltBufferToVideo, 3, 5, 312, 600, 4, 4, 40 * 4), EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(100, 100), 0xFF00BB00u + 5 * 16 + 3);
  EXPECT_EQ(ImagePixel(103, 103), 0xFF00BB00u + 8 * 16 + 6);
  EXPECT_EQ(ImagePixel(104, 100), 0xFF112233u);

  // Reading back, clipped to the image: the part left of the panel stays as it was.
  std::vector<UINT32> Back(4 * 2, 0xFFFFFFFF);
  // Columns 210 and 211 lie left of the panel, so the first two pixels of both rows keep their
  // 0xFFFFFFFF. The other two come from image columns 0 and 1, which hold the red patch: clipping
  // has to move the buffer position along with the screen position.
  ASSERT_EQ(Blt(Back, EfiBltVideoToBltBuffer, 210, 500, 0, 0, 4, 2), EFI_SUCCESS);
  EXPECT_EQ(Back, (std::vector<UINT32>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFAA0000, 0xFFAA0000, 0xFFFFFFFF, 0xFFFFFFFF,
                                       0xFFAA0000, 0xFFAA0000}));
  // A rectangle past the image's right and bottom edges is clipped, not written beyond it.
  std::vector<UINT32> Edge(8 * 8, 0xFF0000CC);
  // Starts at image pixel (808 - 212, 696 - 500) = (596, 196), so 4 x 4 of the 8 x 8 pixels fit.
  // The pixel at (595, 195), just outside, has to keep its colour.
  ASSERT_EQ(Blt(Edge, EfiBltBufferToVideo, 0, 0, 808, 696, 8, 8), EFI_SUCCESS);
  EXPECT_EQ(ImagePixel(599, 199), 0xFF0000CCu);
  EXPECT_EQ(ImagePixel(595, 195), 0xFF112233u);

  // A null buffer hides the console; the next drawing shows it again.
  ASSERT_EQ(Panel.graphics->Blt(Panel.graphics, nullptr, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_FALSE(gTextConsoleWindow->GetVisible());
  ASSERT_EQ(Blt(Patch, EfiBltBufferToVideo, 0, 0, 212, 500, 10, 10), EFI_SUCCESS);
  EXPECT_TRUE(gTextConsoleWindow->GetVisible());
  // Other operations do nothing.
  EXPECT_EQ(Blt(Patch, EfiBltVideoFill, 0, 0, 212, 500, 10, 10), EFI_SUCCESS);
}

TEST_F(TextConsoleTest, ThePanelSeesThePointerOnlyOverItself) {
  InstallPanel();
  ASSERT_EQ(ShowInputPanel(3), EFI_SUCCESS);
  // Kept in a local because Panel.pointer becomes null while the pointer is outside. It is a table
  // of the console's own, not the platform's, which lets the console filter what the panel reads.
  POINTER_DEVICE_PROTOCOL *Table = Panel.pointer;
  ASSERT_NE(Table, nullptr);
  ASSERT_NE(Table, &Pointer.protocol);
  struct Case {
    INT32 x, y;
    bool inside;
  } Cases[] = {{300, 600, true}, {213, 501, true}, {212, 600, false}, {812, 600, false}, {300, 700, false},
               {100, 100, false}};
  // The cases probe the edges: x = 212 on the left edge already counts as outside while 213 is
  // inside, and x = 812 = 212 + 600 and y = 700 = 500 + 200 are the first positions past the
  // panel.
  for (const Case &Each : Cases) {
    SCOPED_TRACE(testing::Message() << Each.x << "," << Each.y);
    Pointer.x = Each.x;
    Pointer.y = Each.y;
    Pointer.buttons = 1;
    // The starting values differ from 0, so the zeros expected outside the panel prove that the
    // outputs were written despite the error status.
    INT32 X = -1, Y = -1, Z = -1;
    UINT32 State = 9;
    EXPECT_EQ(Table->GetPosition(Table, &X, &Y, &Z), Each.inside ? EFI_SUCCESS : EFI_NOT_READY);
    EXPECT_EQ(X, Each.inside ? Each.x : 0);
    EXPECT_EQ(Z, Each.inside ? 7 : 0);
    EXPECT_EQ(Table->GetButtonState(Table, &State), Each.inside ? EFI_SUCCESS : EFI_NOT_READY);
    EXPECT_EQ(State, Each.inside ? 1u : 0u);
    EXPECT_EQ(IsPointerOverTextConsole(Each.x, Each.y), Each.inside);
    // Outside, the panel's pointer device is withdrawn as well; it must come back with the next
    // position inside.
    EXPECT_EQ(Panel.pointer, Each.inside ? Table : nullptr);
  }
  // While the frame is dragged the panel gets nothing.
  Pointer.x = 300;
  Pointer.y = 600;
  // The position is one that was accepted above, so the refusal can come from the drag alone.
  gTextConsole->MoveTracker.Dragging = 1;
  INT32 X = 0, Y = 0, Z = 0;
  EXPECT_EQ(Table->GetPosition(Table, &X, &Y, &Z), EFI_NOT_READY);
  EXPECT_FALSE(IsPointerOverTextConsole(300, 600));
  gTextConsole->MoveTracker.Dragging = 0;
  // A hidden panel is told so.
  ASSERT_EQ(HideInputPanel(), EFI_SUCCESS);
  // The status differs from the EFI_NOT_READY of a pointer that is merely elsewhere, so the panel
  // can tell the two apart.
  EXPECT_EQ(Table->GetPosition(Table, &X, &Y, &Z), EFI_UNSUPPORTED);
  EXPECT_FALSE(IsPointerOverTextConsole(300, 600));
}

TEST_F(TextConsoleTest, ToggleOutlastsTheEditBoxesHide) {
  InstallPanel();
  ASSERT_EQ(ToggleTextConsole(), EFI_SUCCESS);
  EXPECT_EQ(Panel.protocol.Shown, 1);
  EXPECT_EQ(gTextConsoleToggled, 1);
  ASSERT_EQ(ShowInputPanel(2), EFI_SUCCESS);  // Hexadecimal digits take the full panel.
  // The panel is already up through the toggle, so the edit box does not count as the one that
  // showed it. That is why the HideInputPanel that follows leaves it on screen.
  EXPECT_EQ(gInputPanelShown, 0);
  ASSERT_EQ(HideInputPanel(), EFI_SUCCESS);
  EXPECT_EQ(Panel.protocol.Shown, 1);
  // Three calls leave two modes, so one of them sets none; the hide must not be mistaken for a
  // change of visibility.
  EXPECT_EQ(Panel.modes, (std::vector<UINT32>{3, 0}));
  ASSERT_EQ(ToggleTextConsole(), EFI_SUCCESS);
  EXPECT_EQ(Panel.protocol.Shown, 0);
  EXPECT_EQ(gTextConsoleToggled, 0);

  // Starts a fresh record for the second half, where the toggle is off and the edit box alone
  // brings the panel up, so its hide does take the panel down.
  Panel.modes.clear();
  ASSERT_EQ(ShowInputPanel(1), EFI_SUCCESS);
  EXPECT_EQ(Panel.protocol.Shown, 1);
  ASSERT_EQ(ShowInputPanel(7), EFI_SUCCESS);  // No mode for other values.
  ASSERT_EQ(HideInputPanel(), EFI_SUCCESS);
  EXPECT_EQ(Panel.protocol.Shown, 0);
  EXPECT_EQ(Panel.modes, (std::vector<UINT32>{1, 0}));
}

TEST_F(TextConsoleTest, ReleaseKeepsTheConsoleOnScreenAndMovesThePanel) {
  InstallPanel();
  ASSERT_EQ(ShowInputPanel(3), EFI_SUCCESS);
  // Moves the window without the panel, which is still at its old place until the release brings
  // it along.
  gTextConsoleWindow->SetX(900);  // Dragged past the right edge.
  gTextConsoleWindow->SetY(-30);
  gTextConsole->OnPointerRelease(0, 0, 0, gTextConsoleWindow);
  // The window is pulled back to x = 1024 - 604 = 420 and y = 0. The panel then follows by the
  // offset of the image, to (420 + 2, 0 + 40) = (422, 40), so that its area and the drawn image
  // stay aligned.
  EXPECT_EQ(gTextConsoleWindow->GetX(), 1024 - 604);
  EXPECT_EQ(gTextConsoleWindow->GetY(), 0);
  EXPECT_EQ(Panel.x, 1024 - 604 + 2);
  EXPECT_EQ(Panel.y, 40);
  EXPECT_EQ(gTextConsole->Pressed, 0);
  EXPECT_EQ(gTextConsole->MoveByDrag, 0);

  // A press on the frame drags the window; a press on the image does not.
  gTextConsole->OnHover(0, 0, 0, gTextConsoleWindow);
  EXPECT_EQ(gTextConsole->OverFrame, 1);
  gTextConsole->OnPointerPress(0, 0, 1, gTextConsoleWindow);
  EXPECT_EQ(gTextConsole->MoveByDrag, 1);
  EXPECT_EQ(gTextConsole->Pressed, 1);
  gTextConsole->OnPointerRelease(0, 0, 0, gTextConsoleWindow);
  gTextConsole->OnHover(0, 0, 0, gTextConsole->ImageWindow);
  gTextConsole->OnPointerPress(0, 0, 1, gTextConsole->ImageWindow);
  EXPECT_EQ(gTextConsole->MoveByDrag, 0);
  gTextConsole->OnPointerRelease(0, 0, 0, gTextConsole->ImageWindow);
}

}  // namespace
}  // namespace dlgtest

namespace dlgtest {
namespace {

// A one-node page of its own.
struct PlainPage {
  // Owned by the page: the constructor has it built and the destructor frees it with the same
  // count of 1.
  LAYOUT_NODE *nodes = nullptr;
  PlainPage() {
    static const LAYOUT_ITEM Table[] = {{nullptr, 0, 0, 0, LAYOUT_WIDGET_PAGE_CONTAINER, 0, 1, 900}};
    // EXPECT instead of ASSERT, as a fatal assertion returns from the function and is not allowed
    // in a constructor. A failed build is reported, but the test goes on.
    EXPECT_EQ(BuildStaticLayoutPage(Table, 1, nullptr, nullptr, 0, &nodes), EFI_SUCCESS);
  }
  ~PlainPage() { FreeStaticLayoutPage(&nodes, 1); }
  LAYOUT_NODE *root() { return &nodes[0]; }
};

TEST_F(TextConsoleTest, PopupsHideTheConsoleAndTheNextPageShowsItAgain) {
  InstallPanel();
  PlainPage Page;
  ASSERT_EQ(BuildConfirmPopupPage(), EFI_SUCCESS);
  ASSERT_EQ(ToggleTextConsole(), EFI_SUCCESS);
  ShowLayoutPage(gConfirmPopupRoot, nullptr);
  EXPECT_EQ(Panel.protocol.Shown, 0);
  ShowLayoutPage(gConfirmPopupRoot, nullptr);  // Still a popup: stays hidden.
  EXPECT_EQ(Panel.protocol.Shown, 0);
  ShowLayoutPage(Page.root(), nullptr);
  EXPECT_EQ(Panel.protocol.Shown, 1);
  // The popup hid the panel without clearing the toggle, and that remembered state is what lets
  // the ordinary page bring the console back.
  EXPECT_EQ(gTextConsoleToggled, 1);
}

TEST_F(TextConsoleTest, ThePageTimerFollowsThePageShown) {
  PlainPage First, Second;
  ShowLayoutPage(First.root(), nullptr);
  CTimerManager *Manager = GetTimerManager();
  // Counts the active timers of one window and checks their period and id on the way, so a count
  // of 1 also means that the timer has the expected settings.
  auto Timers = [&](CWindow *Window) {
    int Count = 0;
    for (const WINDOW_TIMER &Timer : Manager->WindowTimers) {
      if (Timer.Active && Timer.Window == Window) {
        EXPECT_EQ(Timer.Reload, 10);
        EXPECT_EQ(Timer.TimerId, 0);
        Count++;
      }
    }
    return Count;
  };
  EXPECT_EQ(Timers(LayoutNodeWindow(First.root())), 1);
  ShowLayoutPage(Second.root(), nullptr);
  // Showing the second page must stop the first page's timer, not just add another one.
  EXPECT_EQ(Timers(LayoutNodeWindow(First.root())), 0);
  EXPECT_EQ(Timers(LayoutNodeWindow(Second.root())), 1);
  EXPECT_EQ(gShownPageNode, Second.root());
  // Both pages are detached while their nodes still exist; the PlainPage destructors free them
  // when the test returns.
  DetachLayoutWidgets(First.root());
  DetachLayoutWidgets(Second.root());
}

}  // namespace
}  // namespace dlgtest
