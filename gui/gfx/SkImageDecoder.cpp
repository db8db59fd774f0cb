// The decoder base and the factory that chooses a decoder for a stream.
#include "gui/gfx/SkImageDecoder.h"

#include "gui/gfx/SkStream.h"

namespace {
SkImageDecoder::Registration *sRegistry = nullptr;
SkImageDecoder *(*sJpegFactory)() = nullptr;
}  // namespace

// Each side is limited before the product is formed, so it cannot overflow. 4096 x 4096 just
// passes; 8192 x 4096 is refused by the pixel count.
bool SkImageDecoder::SizeAllowed(int64_t Width, int64_t Height) {
  return Width > 0 && Height > 0 && Width <= kMaxDimension && Height <= kMaxDimension &&
         static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height) <= kMaxPixels;
}

bool SkImageDecoder::decode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                            Mode DecodeMode) {
  if (Bitmap == nullptr) return false;
  Bitmap->reset();
  if (Stream == nullptr) return false;
  if (!onDecode(Stream, Bitmap, Preferred, DecodeMode)) {
    // Drops whatever onDecode had set up before it failed.
    Bitmap->reset();
    return false;
  }
  return true;
}

void SkImageDecoder::AddToRegistry(Registration *Node) {
  if (Node == nullptr) return;
  // Linking a node twice would overwrite its fNext and could turn the list into an endless loop.
  for (Registration *Each = sRegistry; Each != nullptr; Each = Each->fNext) {
    if (Each == Node) return;
  }
  // New nodes go in front, so the factory added last is asked first.
  Node->fNext = sRegistry;
  sRegistry = Node;
}

void SkImageDecoder::SetJpegFactory(SkImageDecoder *(*Create)()) { sJpegFactory = Create; }

void SkImageDecoder::ResetRegistry() {
  // Only unlinks the nodes, which belong to their registrars; a node may be added again later.
  sRegistry = nullptr;
  sJpegFactory = nullptr;
}

SkImageDecoder *SkImageDecoder::Factory(SkStream *Stream) {
  if (Stream == nullptr) return nullptr;
  for (Registration *Each = sRegistry; Each != nullptr; Each = Each->fNext) {
    SkImageDecoder *Decoder = Each->fFactory(Stream);
    // A factory may have read from the stream, so it is rewound after each one, whether or not it
    // gave a decoder.
    if (!Stream->rewind()) {
      PoolDelete(&Decoder);
      return nullptr;
    }
    if (Decoder != nullptr) return Decoder;
  }
  uint8_t Head[3] = {};
  size_t Got = Stream->read(Head, sizeof(Head));
  if (!Stream->rewind()) return nullptr;
  // A short read cannot match. Without a JPEG factory such a stream goes on to the PNG and BMP
  // choice.
  if (Got == 3 && Head[0] == 0xFF && Head[1] == 0xD8 && Head[2] == 0xFF && sJpegFactory != nullptr) {
    return sJpegFactory();
  }
  SkImageDecoder *Png = SkPNGImageDecoder::Factory(Stream);
  if (!Stream->rewind()) {
    PoolDelete(&Png);
    return nullptr;
  }
  if (Png != nullptr) return Png;
  return PoolNew<SkBMPImageDecoder>();
}

bool SkImageDecoder::DecodeStream(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config Preferred,
                                  Mode DecodeMode, Format *FormatFound) {
  if (FormatFound != nullptr) *FormatFound = kUnknown_Format;
  if (Bitmap == nullptr) return false;
  // Reset here as well, because Factory can fail before decode gets to do it. A null stream also
  // ends there.
  Bitmap->reset();
  SkImageDecoder *Decoder = Factory(Stream);
  if (Decoder == nullptr) return false;
  bool Decoded = Decoder->decode(Stream, Bitmap, Preferred, DecodeMode);
  // The format must be asked before the decoder is freed.
  if (Decoded && FormatFound != nullptr) *FormatFound = Decoder->getFormat();
  PoolDelete(&Decoder);
  return Decoded;
}

bool SkImageDecoder::DecodeMemory(const void *Data, size_t Size, SkBitmap *Bitmap,
                                  SkBitmap::Config Preferred, Mode DecodeMode,
                                  Format *FormatFound) {
  if (FormatFound != nullptr) *FormatFound = kUnknown_Format;
  if (Bitmap == nullptr) return false;
  Bitmap->reset();
  SkMemoryStream *Stream = SkMemoryStream::Create(Data, Size);
  if (Stream == nullptr) return false;
  bool Decoded = DecodeStream(Stream, Bitmap, Preferred, DecodeMode, FormatFound);
  // Releases the reference from Create, after DecodeStream has finished with the stream.
  Stream->unref();
  return Decoded;
}
