// The graphics output device: modes, frame buffer and the Blt operations.
#include "host/consoles/GraphicsDevice.h"

#include <cstring>

#include "platform/Library/UefiLib.h"

namespace host::consoles {

namespace {

// Keeps a screen as a vector of 32-bit pixels and offers it to firmware through three static
// protocol entry points. Each entry point first turns its protocol pointer back into the owning
// device by the record's signature and rejects a null result. Mode changes go through Select,
// which rebuilds the mode information and frame buffer together, so the published address, size
// and resolution agree. Blt validates rectangles against the current mode before touching pixels.
// Operations that alter the screen raise a generation counter, which lets a viewer notice changes
// without comparing pixels.
GraphicsDevice *Self(EFI_GRAPHICS_OUTPUT_PROTOCOL *This) {
  return OwnerOf<GraphicsDevice>(This, GraphicsDevice::kSignature);
}

constexpr uint32_t kMaxSide = 8192;

}  // namespace

std::vector<GraphicsMode> GraphicsDevice::DefaultModes() {
  return {{800, 600}, {1024, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
}

// Splits at commas and then at the first x of each item. "800x600,1024x768" gives two entries,
// while "800x600x2" fails because its second side would be "600x2". Empty text, a trailing comma
// or a space fails too. The output list is cleared first, and after a failure it holds the entries
// read before the bad one.
bool GraphicsDevice::ParseModes(const std::string &text, std::vector<GraphicsMode> *modes, std::string *error) {
  modes->clear();
  size_t position = 0;
  while (true) {
    size_t comma = text.find(',', position);
    std::string item = text.substr(position, comma == std::string::npos ? std::string::npos : comma - position);
    size_t x = item.find_first_of("xX");
    uint32_t side[2] = {0, 0};
    bool good = x != std::string::npos && x > 0 && x + 1 < item.size();
    for (int i = 0; good && i < 2; i++) {
      std::string digits = i == 0 ? item.substr(0, x) : item.substr(x + 1);
      // At most five digits keeps the number at or below 99999, so stoul cannot overflow or throw;
      // the range test then applies the real limit. The digits are not empty, because the x was
      // required to have text on both sides.
      good = digits.size() <= 5;
      for (char c : digits) {
        good = good && c >= '0' && c <= '9';
      }
      if (good) {
        side[i] = static_cast<uint32_t>(std::stoul(digits));
        good = side[i] >= 1 && side[i] <= kMaxSide;
      }
    }
    if (!good) {
      *error = "\"" + item + "\" is not a mode WxH with sides from 1 to 8192";
      return false;
    }
    modes->push_back(GraphicsMode{side[0], side[1]});
    if (comma == std::string::npos) {
      return true;
    }
    position = comma + 1;
  }
}

// Mode information and the record point into this object, which is why the class cannot be copied.
// An empty list is replaced before anything reads it, since Select indexes the list without a
// check of its own. An initial mode past the end becomes mode 0.
GraphicsDevice::GraphicsDevice(std::vector<GraphicsMode> modes, uint32_t initialMode) : mModes(std::move(modes)) {
  if (mModes.empty()) {
    mModes = DefaultModes();
  }
  mRecord.signature = kSignature;
  mRecord.owner = this;
  mRecord.protocol.QueryMode = QueryMode;
  mRecord.protocol.SetMode = SetMode;
  mRecord.protocol.Blt = Blt;
  mRecord.protocol.Mode = &mMode;
  mMode.MaxMode = static_cast<UINT32>(mModes.size());
  mMode.Info = &mInfo;
  mMode.SizeOfInfo = sizeof(mInfo);
  Select(initialMode < mModes.size() ? initialMode : 0);
}

GraphicsDevice::~GraphicsDevice() { mRecord.signature = 0; }

void GraphicsDevice::FillInfo(uint32_t mode, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info) const {
  std::memset(info, 0, sizeof(*info));
  info->Version = 0;
  info->HorizontalResolution = mModes[mode].width;
  info->VerticalResolution = mModes[mode].height;
  info->PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  info->PixelsPerScanLine = mModes[mode].width;
}

// The index must already be valid. Selecting the current mode again still blanks the screen and
// raises the generation.
void GraphicsDevice::Select(uint32_t mode) {
  mMode.Mode = mode;
  FillInfo(mode, &mInfo);
  // Resizing may move the vector's storage, so the base address and size are published again right
  // after it. Pointers obtained earlier from frame() must not be kept across a mode change.
  mFrame.assign(static_cast<size_t>(mInfo.HorizontalResolution) * mInfo.VerticalResolution, 0);
  mMode.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(mFrame.data());
  mMode.FrameBufferSize = mFrame.size() * sizeof(uint32_t);
  mGeneration++;
}

bool GraphicsDevice::Inside(UINTN x, UINTN y, UINTN w, UINTN h) const {
  // The position is tested first so that the subtractions cannot wrap, and comparing sizes with
  // the remaining space avoids overflow in x + w. On a screen 800 wide, x = 700 allows w = 100 but
  // not 101.
  return x < width() && y < height() && w <= width() - x && h <= height() - y;
}

EFI_STATUS EFIAPI GraphicsDevice::QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber,
                                            UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  GraphicsDevice *self = Self(This);
  if (self == nullptr || SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= self->mModes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *buffer = nullptr;
  // The result comes from the boot services pool because the caller is the one who frees it. Both
  // outputs are written only after the allocation succeeds.
  if (gBS == nullptr || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, sizeof(**Info), &buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(buffer);
  self->FillInfo(ModeNumber, info);
  *SizeOfInfo = sizeof(*info);
  *Info = info;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GraphicsDevice::SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber) {
  GraphicsDevice *self = Self(This);
  if (self == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An unknown mode number is reported as unsupported here, whereas QueryMode reports it as an
  // invalid parameter.
  if (ModeNumber >= self->mModes.size()) {
    return EFI_UNSUPPORTED;
  }
  self->Select(ModeNumber);
  return EFI_SUCCESS;
}

// Runs argument checks, then the buffer row check, then the screen bounds check of the chosen
// operation, so a rejected call changes no pixels.
EFI_STATUS EFIAPI GraphicsDevice::Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                      EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                                      UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height,
                                      UINTN Delta) {
  GraphicsDevice *self = Self(This);
  if (self == nullptr || BltOperation >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (BltOperation != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The buffer's row length in bytes: Width pixels unless the caller gave one (a rectangle of a
  // larger buffer). It must hold the rectangle's width.
  if (Delta == 0) {
    // Delta only matters for the two operations that copy to or from a caller's buffer; fill and
    // screen-to-screen copies ignore it.
    Delta = Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  }
  if (BltOperation == EfiBltVideoToBltBuffer || BltOperation == EfiBltBufferToVideo) {
    UINTN bufferX = BltOperation == EfiBltBufferToVideo ? SourceX : DestinationX;
    // Testing the width against the screen first also rejects widths so large that the product
    // above wrapped. The rest keeps the rectangle within one buffer row: with Delta 400 a row
    // holds 100 pixels, so at bufferX 30 the width may be at most 70. With Delta 0 a nonzero
    // bufferX therefore fails.
    if (Width > self->width() || bufferX > Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) ||
        Width > Delta / sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) - bufferX) {
      return EFI_INVALID_PARAMETER;
    }
  }
  uint32_t *frame = self->mFrame.data();
  const UINTN stride = self->width();
  // Delta counts bytes, so buffer rows are addressed through a byte pointer, while screen rows are
  // counted in pixels.
  auto *buffer = reinterpret_cast<unsigned char *>(BltBuffer);
  switch (BltOperation) {
    case EfiBltVideoFill: {
      if (!self->Inside(DestinationX, DestinationY, Width, Height)) {
        return EFI_INVALID_PARAMETER;
      }
      uint32_t value;
      // A fill reads just the first pixel of the buffer and copies its four bytes as they are,
      // including the reserved one.
      std::memcpy(&value, BltBuffer, sizeof(value));
      for (UINTN row = 0; row < Height; row++) {
        uint32_t *line = frame + (DestinationY + row) * stride + DestinationX;
        std::fill(line, line + Width, value);
      }
      break;
    }
    case EfiBltVideoToBltBuffer: {
      if (!self->Inside(SourceX, SourceY, Width, Height)) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN row = 0; row < Height; row++) {
        std::memcpy(buffer + (DestinationY + row) * Delta + DestinationX * sizeof(uint32_t),
                    frame + (SourceY + row) * stride + SourceX, Width * sizeof(uint32_t));
      }
      return EFI_SUCCESS;  // The screen is unchanged.
    }
    case EfiBltBufferToVideo: {
      if (!self->Inside(DestinationX, DestinationY, Width, Height)) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN row = 0; row < Height; row++) {
        std::memcpy(frame + (DestinationY + row) * stride + DestinationX,
                    buffer + (SourceY + row) * Delta + SourceX * sizeof(uint32_t), Width * sizeof(uint32_t));
      }
      break;
    }
    case EfiBltVideoToVideo: {
      if (!self->Inside(SourceX, SourceY, Width, Height) || !self->Inside(DestinationX, DestinationY, Width, Height)) {
        return EFI_INVALID_PARAMETER;
      }
      // Overlapping rectangles: copy rows bottom-up when moving down, and each row with memmove.
      bool downwards = DestinationY > SourceY;
      for (UINTN i = 0; i < Height; i++) {
        // With a height of 3 moving down by one, the rows go 2, 1, 0: row 2 is copied out before
        // row 1 is written over it. Top-down order would repeat the first row.
        UINTN row = downwards ? Height - 1 - i : i;
        std::memmove(frame + (DestinationY + row) * stride + DestinationX, frame + (SourceY + row) * stride + SourceX,
                     Width * sizeof(uint32_t));
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  // Reached only by operations that wrote to the screen.
  self->mGeneration++;
  return EFI_SUCCESS;
}

bool GraphicsDevice::WritePng(const std::string &path, std::string *error) const {
  return WritePngFile(path, mFrame.data(), width(), height(), error);
}

}  // namespace host::consoles
