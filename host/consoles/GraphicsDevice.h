// The board's graphics output: a list of video modes over a BGRX frame buffer behind the
// graphics output protocol, with PNG dumps of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/consoles/DeviceSupport.h"
#include "platform/Protocol/GraphicsOutput.h"

namespace host::consoles {

struct GraphicsMode {
  uint32_t width;
  uint32_t height;
};

class GraphicsDevice {
 public:
  static constexpr uint32_t kSignature = 0x47475055;  // "GGPU"

  // The modes in mode-number order; the device starts in `initialMode` (clamped to the list).
  explicit GraphicsDevice(std::vector<GraphicsMode> modes = DefaultModes(), uint32_t initialMode = 0);
  GraphicsDevice(const GraphicsDevice &) = delete;
  GraphicsDevice &operator=(const GraphicsDevice &) = delete;
  ~GraphicsDevice();

  static std::vector<GraphicsMode> DefaultModes();
  // Parses "800x600,1024x768"; false (and `error` set) when an entry is not WxH with both sides
  // from 1 to 8192.
  static bool ParseModes(const std::string &text, std::vector<GraphicsMode> *modes, std::string *error);

  EFI_GRAPHICS_OUTPUT_PROTOCOL *protocol() { return &mRecord.protocol; }
  uint32_t width() const { return mInfo.HorizontalResolution; }
  uint32_t height() const { return mInfo.VerticalResolution; }
  // The frame buffer: height rows of width pixels, each 0x00RRGGBB (bytes B, G, R, X).
  const std::vector<uint32_t> &pixels() const { return mFrame; }
  uint32_t PixelAt(uint32_t x, uint32_t y) const { return mFrame[static_cast<size_t>(y) * width() + x]; }
  // Changes whenever the frame buffer or the mode changes.
  uint64_t generation() const { return mGeneration; }
  // Direct access for the board's own drawing (the text screen); MarkChanged after writing.
  uint32_t *frame() { return mFrame.data(); }
  void MarkChanged() { mGeneration++; }

  // Writes the screen as an RGB PNG. False (and `error` set) when the file cannot be written.
  bool WritePng(const std::string &path, std::string *error) const;

 private:
  static EFI_STATUS EFIAPI QueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                                     EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  static EFI_STATUS EFIAPI SetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
  static EFI_STATUS EFIAPI Blt(EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX, UINTN SourceY,
                               UINTN DestinationX, UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta);

  void Select(uint32_t mode);
  // Whether the rectangle lies inside the screen (the caller has checked that the sizes are not 0).
  bool Inside(UINTN x, UINTN y, UINTN w, UINTN h) const;
  void FillInfo(uint32_t mode, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *info) const;

  ProtocolRecord<EFI_GRAPHICS_OUTPUT_PROTOCOL, GraphicsDevice> mRecord{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mMode{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mInfo{};
  std::vector<GraphicsMode> mModes;
  std::vector<uint32_t> mFrame;
  uint64_t mGeneration = 0;
};

// PNG files of BGRX pixels, through libpng. Pixels are 0x00RRGGBB in memory order B, G, R, X.
bool WritePngFile(const std::string &path, const uint32_t *pixels, uint32_t width, uint32_t height,
                  std::string *error);
bool ReadPngFile(const std::string &path, std::vector<uint32_t> *pixels, uint32_t *width, uint32_t *height,
                 std::string *error);

}  // namespace host::consoles
