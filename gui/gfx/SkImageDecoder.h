// Image decoders and their factory: a stream of encoded bytes becomes an ARGB_8888 bitmap.
// Every decoder treats its input as hostile: sizes, offsets and indexes are checked, images
// above kMaxPixels or kMaxDimension are refused, and a failure is a false answer, never a
// half-made image.
#pragma once

#include "gui/gfx/SkBitmap.h"

class SkStream;

class SkImageDecoder {
 public:
  enum Format {
    kUnknown_Format,
    kBMP_Format,
    kGIF_Format,
    kICO_Format,
    kJPEG_Format,
    kPNG_Format,
    kWBMP_Format,
  };
  enum Mode {
    kDecodeBounds_Mode,  // Only the size and configuration.
    kDecodePixels_Mode,  // Size, configuration and pixels.
  };

  // Limits of every decoded image.
  static constexpr int32_t kMaxDimension = 8192;
  static constexpr uint64_t kMaxPixels = 16u * 1024 * 1024;  // 64 MiB of 32-bit pixels.
  // Longest encoded stream any decoder reads into memory.
  static constexpr size_t kMaxEncodedBytes = 128u * 1024 * 1024;

  typedef SkImageDecoder *(*FactoryProc)(SkStream *Stream);
  // A factory in the registry; the caller owns the node (usually a static) and it stays linked
  // until ResetRegistry.
  struct Registration {
    FactoryProc fFactory;
    Registration *fNext;
  };

  SkImageDecoder() = default;
  SkImageDecoder(const SkImageDecoder &) = delete;
  SkImageDecoder &operator=(const SkImageDecoder &) = delete;
  virtual ~SkImageDecoder() = default;

  virtual Format getFormat() const { return kUnknown_Format; }

  /**
    Decodes the stream into Bitmap (which is reset first).

    @param Preferred  The configuration asked for; decoders always give kARGB_8888_Config.

    @return false when the stream is not a valid image of this decoder's format, breaks a
            limit, or memory runs out; Bitmap is then empty.
  **/
  [[nodiscard]] bool decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                            Mode DecodeMode);

  // Keeps every SampleSize-th pixel in each direction (1 = full size).
  int getSampleSize() const { return fSampleSize; }
  void setSampleSize(int Size) { fSampleSize = Size < 1 ? 1 : Size; }
  bool getDitherImage() const { return fDither; }
  void setDitherImage(bool Dither) { fDither = Dither; }
  SkBitmap::Allocator *getAllocator() const { return fAllocator; }
  void setAllocator(SkBitmap::Allocator *Allocator) { fAllocator = Allocator; }

  /**
    Chooses a decoder for the stream and leaves the stream at its start: each registered
    factory in turn, then JPEG (bytes FF D8 FF, when a JPEG factory is set), then PNG (its
    signature), else BMP without looking at the data.

    @return A decoder (free with PoolDelete), or null when the stream cannot rewind or memory
            is exhausted.
  **/
  static SkImageDecoder *Factory(SkStream *Stream);
  static void AddToRegistry(Registration *Node);
  // Makes the JPEG decoder (the stream has been checked for FF D8 FF); null clears the slot.
  static void SetJpegFactory(SkImageDecoder *(*Create)());
  // Forgets the registered factories and the JPEG factory.
  static void ResetRegistry();

  // Factory, then decode, then the decoder is freed.
  [[nodiscard]] static bool DecodeStream(SkStream *Stream, SkBitmap *Bitmap,
                                         SkBitmap::Config Preferred, Mode DecodeMode,
                                         Format *FormatFound = nullptr);
  [[nodiscard]] static bool DecodeMemory(const void *Data, size_t Size, SkBitmap *Bitmap,
                                         SkBitmap::Config Preferred, Mode DecodeMode,
                                         Format *FormatFound = nullptr);

  // Checks a size against the limits.
  static bool SizeAllowed(int64_t Width, int64_t Height);

 protected:
  // The format's own decode; Bitmap is empty on entry.
  virtual bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                        Mode DecodeMode) = 0;
  // Gives the configured bitmap its pixels through the allocator, if any.
  [[nodiscard]] bool allocPixels(SkBitmap *Bitmap) const { return Bitmap->allocPixels(fAllocator); }

 private:
  SkBitmap::Allocator *fAllocator = nullptr;
  int fSampleSize = 1;
  bool fDither = true;
};

class SkPNGImageDecoder : public SkImageDecoder {
 public:
  Format getFormat() const override { return kPNG_Format; }
  // A PNG decoder when the stream starts with the PNG signature, else null; the stream is read
  // from where it is and not rewound.
  static SkImageDecoder *Factory(SkStream *Stream);

 protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                Mode DecodeMode) override;
};

class SkBMPImageDecoder : public SkImageDecoder {
 public:
  Format getFormat() const override { return kBMP_Format; }

 protected:
  bool onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                Mode DecodeMode) override;
};

/**
  Decodes a BMP file held in memory (BITMAPCOREHEADER, BITMAPINFOHEADER, V2-V5 headers; 1, 4, 8,
  16, 24 and 32 bits; RLE4, RLE8 and bit fields; bottom-up and top-down rows).

  @return false when the data is no valid BMP, breaks the limits or memory runs out.
**/
[[nodiscard]] bool SkDecodeBMP(const uint8_t *Data, size_t Size, SkBitmap *Bitmap,
                               SkImageDecoder::Mode DecodeMode, int SampleSize,
                               SkBitmap::Allocator *Allocator);
