// The image widgets: the image view's normal and hover images and its hover events, the image
// label's attributes and placement, the animated picture stepping through its numbered images on
// the board's clock (ids and pixels), the picture transition's slide, wipe and restart, and the
// horizontal rule.
#include <cstring>

#include "gui/app/Animation.h"
#include "gui/controls/ValueText.h"
#include "gui/widgets/AnimatedImage.h"
#include "gui/widgets/HorizontalRule.h"
#include "gui/widgets/ImageTransition.h"
#include "gui/widgets/ImageView.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/ImageProvider.h"
#include "tests/gui/app/GuiAppTestSupport.h"
#include "tests/gui/widgets/WidgetsTestSupport.h"
#include "tests/gui/window/WindowTestSupport.h"

using namespace widgettest;

namespace {

// Moves the clock first and then runs one manager pass, so a long step is one tick, not several.
// The tests call Tick(0) right after a start, because that first pass fixes the time from which an
// animation counts; later ticks are measured from there.
void Tick(uint64_t Ms) {
  guitest::AdvanceMs(Ms);
  GetAnimationManager()->TickAnimations();
}

}  // namespace

//
// CImageView.
//
TEST(ImageView, NormalAndHoverImagesAndTheHoverEventEveryTime) {
  Root root;
  auto *Outer = Make<ctltest::EventRecorder>(root.window);
  auto *View = Make<CImageView>(Outer->GetWindow());
  EXPECT_EQ(View->InnerWindow->LastChild, View->OverlayWindow);  // The overlay lies above.
  EXPECT_EQ(View->GetContentWindow(), View->ImageWindow);
  AttributeList List;
  // 367 with 372 makes the normal image (GUID, id); 326 is the hover image and has no id here, so
  // it is expected as id 0 below.
  List.Add32(303, 40).Add32(304, 20).AddGuid(367, MakeGuid(0x367)).Add16(372, 72).AddGuid(326, MakeGuid(0x326));
  View->ApplyItemAttributes(List.Build());
  EXPECT_EQ(View->HasHoverImage, 1);
  EXPECT_EQ(View->ImageWindow->GetWidth(), 40);
  EXPECT_EQ(View->OverlayWindow->GetHeight(), 20);
  // The recorders go in after the attributes were applied, so the view has to be told to update
  // before there is a normal image to record.
  Swap Image(View->ImageWindow);
  Swap Overlay(View->OverlayWindow);
  View->UpdateStateVisuals();
  EXPECT_EQ(Image->Last(), (Shown{0x367, 72}));
  // Two hovers in a row must reach the parent as one event, and the leave must arm the view again.
  // The second pass, with the record cleared, proves that the next hover is reported too.
  for (int Pass = 0; Pass < 2; Pass++) {
    Outer->events.clear();
    View->OnHover(1, 1, 0, nullptr);
    View->OnHover(2, 1, 0, nullptr);
    EXPECT_EQ(Overlay->Last(), (Shown{0x326, 0}));
    View->OnLeave(1, 1, 0, nullptr);
    EXPECT_EQ(Outer->events, (std::vector<GUI_EVENT>{GUI_EVENT_HOVER, GUI_EVENT_LEAVE}));
  }
  EXPECT_EQ(Image->Last(), (Shown{0x367, 72}));
  // A disabled view keeps what it shows and ignores the pointer.
  size_t Shown = Image->images.size();
  // From here to the end of the test Shown is the local count, which hides the type of the same
  // name used in the comparisons above.
  View->SetItemState(ITEM_STATE_DISABLED);
  View->OnHover(1, 1, 0, nullptr);
  // An explicit update would add an image to the record if a disabled view still drew, so the
  // unchanged count covers this call as well as the hover.
  View->UpdateStateVisuals();
  EXPECT_EQ(Image->images.size(), Shown);
  EXPECT_EQ(View->Hovered, 0);
  View->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(View->Window->GetVisible());
}

TEST(ImageView, WithoutAHoverImageThereIsNoOverlay) {
  Root root;
  auto *View = Make<CImageView>(root.window);
  AttributeList List;
  List.AddGuid(313, MakeGuid(0x313)).Add32(306, 0xFF102030);
  View->ApplyItemAttributes(List.Build());
  EXPECT_EQ(View->HasHoverImage, 0);
  // With no hover GUID the overlay is fully transparent, and the background colour given as 306
  // goes to the image window beneath it.
  EXPECT_EQ(View->OverlayWindow->GetAlpha(), 0);
  EXPECT_EQ(View->ImageWindow->GetBackgroundColor(), 0xFF102030u);
  Swap Image(View->ImageWindow);
  Swap Overlay(View->OverlayWindow);
  // The hover must neither show an image on the overlay nor tint it: its background stays at
  // opaque white.
  View->OnHover(1, 1, 0, nullptr);
  EXPECT_TRUE(Overlay->images.empty());
  EXPECT_EQ(Overlay->GetBackgroundColor(), 0xFFFFFFFFu);
  View->OnLeave(1, 1, 0, nullptr);
  EXPECT_EQ(Image->Last(), (Shown{0x313, 0}));  // The GUID-only image before (GUID, id).
}

//
// CImageLabel.
//
TEST(ImageLabel, AttributesAndPlacement) {
  Root root;
  auto *Label = Make<CImageLabel>(root.window);
  ASSERT_NE(Label->Label, nullptr);
  EXPECT_EQ(Label->LabelWindow()->GetParent(), Label->ImageWindow);
  EXPECT_EQ(Label->LabelX, -1);
  EXPECT_EQ(Label->LabelY, -1);
  AttributeList List;
  List.Add32(303, 103).Add32(304, 40).Add32(306, 0xFF445566);
  Label->ApplyItemAttributes(List.Build());
  CWindow *Own = Label->LabelWindow();
  EXPECT_EQ(Label->Label->TextSize, static_cast<INT32>(9.0f * gLayoutScaleY));
  EXPECT_EQ(Label->Label->HorizontalAlign, static_cast<UINT32>(TEXT_HALIGN_CENTRE));
  EXPECT_TRUE(Own->GetFitToContent());
  // The odd width tells the two possible sums apart: (103 - 3) / 2 is 50, while 103 / 2 would be
  // 51.
  EXPECT_EQ(Own->GetWidth(), 50);
  EXPECT_EQ(Own->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(Own->GetBackgroundColor(), 0xFF445566u);
  // Centred: ((103 - 3) / 2 - width / 2, 20 - height / 2).
  Label->BindItemValue(PoolText(u"3600 RPM"));
  EXPECT_EQ(std::u16string(Label->Label->Text), u"3600 RPM");
  // The label fits its text, so its size depends on the font. The expected place is therefore
  // worked out from the size the window really has, with both halves truncated as integers.
  EXPECT_EQ(Own->GetX(), 50 - Own->GetWidth() / 2);
  EXPECT_EQ(Own->GetY(), 20 - Own->GetHeight() / 2);
  // A binding without text keeps the label (which shows its own copy).
  Label->BindItemValue(nullptr);
  Label->BindItemValue(PoolText(u""));
  EXPECT_EQ(std::u16string(Label->Label->Text), u"3600 RPM");
  // This binding does carry text, so it is the FALSE argument alone that keeps the old label.
  Label->BindItemValue(PoolText(u"Hidden"), FALSE);
  EXPECT_EQ(std::u16string(Label->Label->Text), u"3600 RPM");

  // Label x 10 and y -1: placed as given, no centring. A text colour and a size of their own.
  AttributeList Placed;
  // 0xFFFFFFFF is -1 once read as signed. The default pair (-1, -1) means centring, but with x at
  // 10 the -1 in y is an ordinary coordinate.
  Placed.Add32(403, 10).Add32(404, 0xFFFFFFFF).Add32(310, 14).Add32(305, 0xFF00FF00);
  Label->ApplyItemAttributes(Placed.Build());
  Label->BindItemValue(PoolText(u"1200 RPM"));
  EXPECT_EQ(Own->GetX(), 10);
  EXPECT_EQ(Own->GetY(), -1);
  EXPECT_EQ(Label->Label->TextSize, static_cast<INT32>(14 * gLayoutScaleY));
  EXPECT_EQ(Own->GetColor(), 0xFF00FF00u);
  // The state has to reach the label's own window, in both directions.
  Label->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Own->GetVisible());
  Label->SetItemState(ITEM_STATE_NORMAL);
  EXPECT_TRUE(Own->GetVisible());
}

//
// CAnimatedImage on the board's clock, with an image provider whose pictures are one colour
// each, by id.
//
namespace {

// Builds a 24-bit BMP in memory: a 14-byte file header, a 40-byte information header, then the
// pixel rows. BMP stores rows bottom-up when the height is positive, which makes no difference to
// a picture of one colour.
std::vector<uint8_t> SolidBmp(int Width, int Height, uint8_t Red, uint8_t Green, uint8_t Blue) {
  // BMP rows are padded to a multiple of four bytes: 4 pixels take 12 bytes and need no padding, 5
  // pixels take 15 and are padded to 16.
  int RowBytes = (Width * 3 + 3) & ~3;
  uint32_t PixelBytes = static_cast<uint32_t>(RowBytes * Height);
  std::vector<uint8_t> Out(54 + PixelBytes, 0);
  // Header fields are little-endian and some are not 4-byte aligned, so they are written byte by
  // byte.
  auto Put32 = [&](size_t At, uint32_t Value) {
    for (int Byte = 0; Byte < 4; Byte++) Out[At + Byte] = static_cast<uint8_t>(Value >> (8 * Byte));
  };
  Out[0] = 'B';
  Out[1] = 'M';
  Put32(2, static_cast<uint32_t>(Out.size()));
  Put32(10, 54);
  Put32(14, 40);
  Put32(18, static_cast<uint32_t>(Width));
  Put32(22, static_cast<uint32_t>(Height));
  // The plane count and the bits per pixel are 16-bit fields; their high bytes are already zero
  // from the vector's fill.
  Out[26] = 1;
  Out[28] = 24;
  Put32(34, PixelBytes);
  for (int Y = 0; Y < Height; Y++) {
    for (int X = 0; X < Width; X++) {
      uint8_t *Pixel = &Out[54 + Y * RowBytes + X * 3];
      // 24-bit BMP pixels are stored blue first.
      Pixel[0] = Blue;
      Pixel[1] = Green;
      Pixel[2] = Red;
    }
  }
  return Out;
}

// The colour of image id: red is the id's low byte.
uint32_t ColourOf(UINT16 Id) { return 0x004080u | (static_cast<uint32_t>(Id & 0xFF) << 16); }

// One entry for each call of the provider, repeats included, so its size shows whether a picture
// was fetched again.
std::vector<UINT16> sRequested;
// Owns the bytes GetImage hands out. The outer vector may grow, since that moves the inner vectors
// and leaves their buffers in place; clearing it ends the life of every pointer given out before.
std::vector<std::vector<uint8_t>> sImages;

// Ignores the GUID and paints by id alone. For id 1854, which is 0x73E, the low byte 0x3E becomes
// the red part and the picture is 0x3E4080, the value a test can look for on the screen.
EFI_STATUS EFIAPI GetImage(const EFI_GUID *Guid, UINT16 Id, VOID **Data, UINTN *Size) {
  sRequested.push_back(Id);
  uint32_t Colour = ColourOf(Id);
  sImages.push_back(SolidBmp(4, 4, static_cast<uint8_t>(Colour >> 16), static_cast<uint8_t>(Colour >> 8),
                             static_cast<uint8_t>(Colour)));
  *Data = sImages.back().data();
  *Size = sImages.back().size();
  return EFI_SUCCESS;
}

std::vector<UINT64> sFrames;
VOID CountFrame(UINT64 Count) { sFrames.push_back(Count); }

class AnimatedImageTest : public ::testing::Test {
 protected:
  // The records are file-level and outlive a test, while the fixture is built anew for each one,
  // so they are emptied here. The provider is installed before a test can create a picture that
  // asks for it.
  void SetUp() override {
    sRequested.clear();
    sImages.clear();
    sFrames.clear();
    protocol.GetImage = GetImage;
    ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gImageProviderProtocolGuid, EFI_NATIVE_INTERFACE, &protocol),
              EFI_SUCCESS);
    guitest::StartClock();
  }
  // Gives a GUID but no image id, since the ids come from the animation mode and the frame index.
  CAnimatedImage *MakeImage(CWindow *Parent) {
    auto *Image = Make<CAnimatedImage>(Parent);
    AttributeList List;
    List.Add32(303, 16).Add32(304, 16).AddGuid(367, MakeGuid(0x367));
    Image->ApplyItemAttributes(List.Build());
    Image->FrameCallback = CountFrame;
    return Image;
  }
  IMAGE_PROVIDER_PROTOCOL protocol = {};
  EFI_HANDLE handle = nullptr;
};

}  // namespace

TEST_F(AnimatedImageTest, TenFramesEvery33MsOnTheScreen) {
  guitest::TestDesktop Screen(16, 16);
  auto *Image = MakeImage(Screen.root);
  // The interval before a mode is chosen; SetAnimationMode replaces it.
  EXPECT_EQ(Image->FrameAnimation.Duration, 50u);
  EXPECT_EQ(Image->GetContentWindow(), Image->Window);
  SetAnimationMode(Image, 1);
  RunImageAnimation(Image, TRUE);
  EXPECT_EQ(Image->Running, 1);
  Tick(0);
  std::vector<UINT16> Seen;
  for (int Frame = 0; Frame < 12; Frame++) {
    Screen.Frame();
    UINT16 Id = Image->CurrentImageId();
    Seen.push_back(Id);
    // The pixel at (8, 8), the middle of the 16 x 16 screen, must have the colour of the current
    // id, so the frame on the screen is checked and not just the index.
    EXPECT_EQ(Screen.screen.device.pixels()[8 * 16 + 8] & 0xFFFFFF, ColourOf(Id)) << Id;
    // 20 ms and then 13 ms make the 33 ms interval: the first step must leave the picture alone
    // and the second must move it on.
    Tick(20);
    EXPECT_EQ(Image->CurrentImageId(), Id);  // Not yet: 33 ms per frame.
    Tick(13);
  }
  // The ids count down from 1854 and wrap after ten, whereas the callback's count below runs on to
  // 12.
  EXPECT_EQ(Seen, (std::vector<UINT16>{1854, 1853, 1852, 1851, 1850, 1849, 1848, 1847, 1846, 1845, 1854, 1853}));
  EXPECT_EQ(sFrames, (std::vector<UINT64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Each picture was fetched once (the image manager keeps them).
  EXPECT_EQ(sRequested.size(), 10u);
  EXPECT_EQ(sRequested.front(), 1854);
}

TEST_F(AnimatedImageTest, SixFramesStopsAndTheFixedImage) {
  Root root;
  auto *Image = MakeImage(root.window);
  SetAnimationMode(Image, 0);
  RunImageAnimation(Image, TRUE);
  Tick(0);
  std::vector<UINT16> Seen;
  for (int Frame = 0; Frame < 7; Frame++) {
    // Sampled before the tick, so the seventh entry is the first one after the wrap.
    Seen.push_back(Image->CurrentImageId());
    Tick(33);
  }
  EXPECT_EQ(Seen, (std::vector<UINT16>{1844, 1843, 1842, 1841, 1840, 1839, 1844}));
  // A stop keeps the index and no frame follows; a new start counts from 0 again.
  RunImageAnimation(Image, FALSE);
  UINT32 Index = Image->FrameIndex;
  // 500 ms is many times the 33 ms interval, so a picture still running would have moved.
  Tick(500);
  EXPECT_EQ(Image->FrameIndex, Index);
  EXPECT_EQ(Image->Running, 0);
  EXPECT_EQ(Image->FrameCount, 0u);
  RunImageAnimation(Image, TRUE);
  Tick(0);
  Tick(33);
  EXPECT_EQ(Image->FrameCount, 1u);
  // The frame count restarts, but the pictures go on from the index kept at the stop, wrapping at
  // six.
  EXPECT_EQ(Image->FrameIndex, (Index + 1) % 6);
  // The screens' fixed image stands in for the frames.
  Image->FixedImageId = 1837;
  EXPECT_EQ(Image->CurrentImageId(), 1837);
}

TEST_F(AnimatedImageTest, ModesSetTheInterval) {
  Root root;
  auto *Image = MakeImage(root.window);
  // The order matters: 2 follows the 62 ms of mode 5, so its 33 shows that the interval is set
  // back and not merely left over. The modes from 0 on, unknown and negative ones included, get 33
  // ms and six frames.
  struct Case {
    INT32 mode;
    UINT32 interval;
    UINT32 tenFrames;
  } Cases[] = {{1, 33, 1}, {4, 500, 1}, {5, 62, 1}, {2, 33, 1}, {0, 33, 0}, {3, 33, 0}, {9, 33, 0}, {-1, 33, 0}};
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.mode);
    SetAnimationMode(Image, Each.mode);
    EXPECT_EQ(Image->FrameAnimation.Duration, Each.interval);
    EXPECT_EQ(Image->TenFrameMode, Each.tenFrames);
  }
  // Both functions must accept a null image; returning at all is the check.
  SetAnimationMode(nullptr, 1);
  RunImageAnimation(nullptr, TRUE);
}

// A picture destroyed while it runs leaves the animation manager: later ticks do not reach it.
TEST_F(AnimatedImageTest, DestroyedWhileRunning) {
  // A parent of the test's own, so that it can be released in mid-run.
  auto *Parent = PoolNew<CWindow>(nullptr);
  auto *Image = MakeImage(Parent);
  RunImageAnimation(Image, TRUE);
  Tick(0);
  // Read before the release, because the picture no longer exists afterwards.
  INT32 Slot = Image->FrameAnimation.ManagerSlot;
  ASSERT_GE(Slot, 0);
  Parent->Release();
  EXPECT_EQ(GetAnimationManager()->Slots[Slot], nullptr);
  // No mode was set, so the interval is still 50 ms; after 100 ms a picture that was still
  // registered would have counted a frame.
  Tick(100);
  EXPECT_TRUE(sFrames.empty());
}

//
// CImageTransition.
//
namespace {

// Mode is written straight to the field, after the attributes: 0 slides the front in, 1 wipes it
// open.
CImageTransition *MakeTransition(CWindow *Parent, UINT32 Mode) {
  auto *Transition = Make<CImageTransition>(Parent);
  AttributeList List;
  List.Add32(303, 100).Add32(304, 50).AddGuid(367, MakeGuid(0x367)).Add16(372, 1);
  Transition->ApplyItemAttributes(List.Build());
  Transition->Mode = Mode;
  return Transition;
}

}  // namespace

TEST(ImageTransition, SlideInWhileTheBackFadesOut) {
  guitest::StartClock();
  Root root;
  auto *Transition = MakeTransition(root.window, 0);
  EXPECT_EQ(Transition->InnerWindow->LastChild, Transition->FrontWindow);  // The front lies above.
  // The front alone draws an image at rest. The back joins in only while a transition runs.
  EXPECT_FALSE(Transition->Window->GetDrawBackgroundImage());
  EXPECT_TRUE(Transition->FrontWindow->GetDrawBackgroundImage());
  EXPECT_FALSE(Transition->BackWindow->GetDrawBackgroundImage());
  {
    Swap Front(Transition->FrontWindow);
    SetTransitionImageId(Transition, 2);
    EXPECT_EQ(Front->Last(), (Shown{0x367, 2}));
    SetTransitionImageId(Transition, 0);  // Stored, nothing shown.
    EXPECT_EQ(Front->images.size(), 1u);
    // Puts a real id back in place of the stored 0 before the transition starts.
    SetTransitionImageId(Transition, 2);
  }
  StartImageTransition(Transition);
  EXPECT_EQ(Transition->Running, 1);
  EXPECT_TRUE(Transition->BackWindow->GetDrawBackgroundImage());
  EXPECT_EQ(Transition->StartX, 100);
  EXPECT_EQ(Transition->EndX, 0);
  // Each 100 ms is a quarter of the 400 ms run. The front covers 25 of its 100 pixels, and the
  // back's alpha is 255 less the truncated share: 255 x 0.25 is 63.75, so 255 - 63 = 192.
  struct Frame {
    uint64_t advance;
    INT32 frontX;
    UINT8 backAlpha;
  } Frames[] = {{0, 100, 255}, {100, 75, 192}, {100, 50, 128}, {100, 25, 64}};
  for (const Frame &Each : Frames) {
    SCOPED_TRACE(Each.frontX);
    Tick(Each.advance);
    EXPECT_EQ(Transition->FrontWindow->GetX(), Each.frontX);
    EXPECT_EQ(Transition->BackWindow->GetAlpha(), Each.backAlpha);
    EXPECT_EQ(Transition->FrontWindow->GetAlpha(), 255);
  }
  Tick(100);
  EXPECT_EQ(Transition->Running, 0);
  EXPECT_EQ(Transition->FrontWindow->GetX(), 0);
  EXPECT_EQ(Transition->BackWindow->GetAlpha(), 0);
  EXPECT_FALSE(Transition->BackWindow->GetDrawBackgroundImage());
  EXPECT_TRUE(Transition->FrontWindow->GetDrawBackgroundImage());
}

TEST(ImageTransition, WipeAndRestartWhileRunning) {
  guitest::StartClock();
  Root root;
  auto *Transition = MakeTransition(root.window, 1);
  StartImageTransition(Transition);
  EXPECT_EQ(Transition->HomeWidth, 100);
  Tick(0);
  Tick(100);
  // A quarter of the run gives a quarter of the width of 100.
  EXPECT_EQ(Transition->FrontWindow->GetWidth(), 25);
  EXPECT_EQ(Transition->BackWindow->GetAlpha(), 0);
  // A new start finishes the running transition first, then starts anew from the full width.
  StartImageTransition(Transition);
  // Were the home width taken from the half-open front, it would be 25 here and the picture would
  // end too narrow.
  EXPECT_EQ(Transition->HomeWidth, 100);
  EXPECT_EQ(Transition->Running, 1);
  Tick(0);
  EXPECT_EQ(Transition->FrontWindow->GetWidth(), 0);
  // One pass that lands on the end of the run is enough to reach the full width.
  Tick(400);
  EXPECT_EQ(Transition->FrontWindow->GetWidth(), 100);

  // Slide: restarting mid-way puts the front back home before it slides again.
  auto *Slide = MakeTransition(root.window, 0);
  StartImageTransition(Slide);
  Tick(0);
  Tick(200);
  EXPECT_EQ(Slide->FrontWindow->GetX(), 50);
  StartImageTransition(Slide);
  EXPECT_EQ(Slide->FrontWindow->GetX(), 0);  // Finished: the front at home, the back hidden.
  EXPECT_EQ(Slide->BackWindow->GetAlpha(), 0);
  EXPECT_EQ(Slide->HomeX, 0);
  // The start only sets the end points; the front moves to 100 with the next tick, which is why it
  // is still at home above.
  EXPECT_EQ(Slide->StartX, 100);
}

TEST(ImageTransition, ClicksHoverAndState) {
  Root root;
  auto *Transition = MakeTransition(root.window, 0);
  Listen(Transition);
  Transition->Window->SetFocusable(0);  // Not asked.
  Transition->OnClick(5, 5, 0, nullptr);
  Transition->SetUserData(reinterpret_cast<VOID *>(~static_cast<UINTN>(0)));
  Transition->OnClick(5, 5, 0, nullptr);
  // Two clicks, one event: the click before any user data was set fires nothing.
  EXPECT_EQ(gFired, (std::vector<Fired>{{9, -1}}));
  Swap Front(Transition->FrontWindow);
  Transition->OnHover(1, 1, 0, nullptr);
  EXPECT_TRUE(Front->images.empty());  // Hovered: the front is left alone.
  Transition->OnLeave(1, 1, 0, nullptr);
  EXPECT_EQ(Front->Last(), (Shown{0x367, 1}));
  Transition->SetItemState(ITEM_STATE_DISABLED);
  gFired.clear();
  // Usable user data is set again so that only the disabled state can explain the silence.
  Transition->SetUserData(reinterpret_cast<VOID *>(static_cast<UINTN>(1)));
  Transition->OnClick(5, 5, 0, nullptr);
  EXPECT_TRUE(gFired.empty());
}

//
// CHorizontalRule.
//
TEST(HorizontalRule, ALineAcrossTheMiddleInTheTextColour) {
  Root root;
  auto *Rule = Make<CHorizontalRule>(root.window);
  ASSERT_NE(Rule->LineWindow(), nullptr);
  EXPECT_EQ(Rule->GetContentWindow(), Rule->LineWindow());
  EXPECT_EQ(Rule->Line->Style, SEPARATOR_STYLE_BAND);
  AttributeList List;
  List.Add32(303, 300).Add32(304, 10).Add32(301, 5);
  Rule->ApplyItemAttributes(List.Build());
  CWindow *Line = Rule->LineWindow();
  EXPECT_EQ(Line->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(Line->GetWidth(), 300);
  EXPECT_EQ(Line->GetHeight(), 2);
  // The 5 given as 301 places the rule itself; the line starts at the rule's left edge.
  EXPECT_EQ(Line->GetX(), 0);
  // Half of the height 10. This is the line's top, so its two rows are 5 and 6.
  EXPECT_EQ(Line->GetY(), 5);
  AttributeList Coloured;
  Coloured.Add32(305, 0xFF9FA0A0);
  // Applying a list with only a colour recolours the existing line.
  Rule->ApplyItemAttributes(Coloured.Build());
  EXPECT_EQ(Line->GetColor(), 0xFF9FA0A0u);
  Rule->SetItemState(ITEM_STATE_HIDDEN);
  EXPECT_FALSE(Rule->Window->GetVisible());
}
