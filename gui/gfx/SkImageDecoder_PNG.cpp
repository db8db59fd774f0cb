// The PNG decoder over libpng. libpng reads through a callback over our stream and allocates
// from our pool; its errors come back through setjmp, so no object with a destructor lives in
// the decoding frame.
#include <png.h>

#include <csetjmp>

#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkScaledBitmapSampler.h"
#include "gui/gfx/SkStream.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Chunks that do not change the decoded pixels, five bytes each (name and NUL).
const png_byte kSkippedChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                  "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

// Everything the decoding frame touches after setjmp lives here, in memory, so a longjmp
// cannot leave it stale.
struct PNG_CONTEXT {
  SkStream *Stream;
  uint8_t *Image;
  png_bytep *Rows;
};

void ReadData(png_structp Png, png_bytep Data, size_t Length) {
  PNG_CONTEXT *Context = static_cast<PNG_CONTEXT *>(png_get_io_ptr(Png));
  size_t Got = 0;
  while (Got < Length) {
    size_t Now = Context->Stream->read(Data + Got, Length - Got);
    if (Now == 0) break;
    Got += Now;
  }
  if (Got != Length) png_error(Png, "truncated");
}

void OnError(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void OnWarning(png_structp, png_const_charp) {}
png_voidp PoolAlloc(png_structp, png_alloc_size_t Size) { return AllocatePool(Size); }
void PoolFree(png_structp, png_voidp Block) { FreePool(Block); }

bool DecodePng(PNG_CONTEXT *Context, SkBitmap *Bitmap, SkImageDecoder::Mode DecodeMode,
               int SampleSize, SkBitmap::Allocator *Allocator) {
  png_structp Png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, Context, OnError, OnWarning,
                                             nullptr, PoolAlloc, PoolFree);
  if (Png == nullptr) return false;
  png_infop Info = png_create_info_struct(Png);
  if (Info == nullptr) {
    png_destroy_read_struct(&Png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(Png)) != 0) {
    FreePoolAndClear(&Context->Rows);
    FreePoolAndClear(&Context->Image);
    png_destroy_read_struct(&Png, &Info, nullptr);
    return false;
  }
  png_set_read_fn(Png, Context, ReadData);
  png_set_user_limits(Png, SkImageDecoder::kMaxDimension, SkImageDecoder::kMaxDimension);
  // Only the pixels matter: text, colour profiles and the other side chunks are skipped unread,
  // and no chunk may make libpng allocate more than a small block.
  png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof(kSkippedChunks) / 5));
  png_set_chunk_malloc_max(Png, 1024 * 1024);
  png_set_chunk_cache_max(Png, 64);
  png_read_info(Png, Info);

  png_uint_32 Width = 0, Height = 0;
  int BitDepth = 0, ColorType = 0, Interlace = 0;
  png_get_IHDR(Png, Info, &Width, &Height, &BitDepth, &ColorType, &Interlace, nullptr, nullptr);
  if (!SkImageDecoder::SizeAllowed(Width, Height)) png_error(Png, "too large");

  // Every kind becomes 8-bit R, G, B, A.
  if (ColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(Png);
  if ((ColorType & PNG_COLOR_MASK_COLOR) == 0 && BitDepth < 8) png_set_expand_gray_1_2_4_to_8(Png);
  if (png_get_valid(Png, Info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(Png);
  if (BitDepth == 16) png_set_scale_16(Png);
  if ((ColorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(Png);
  png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
  int Passes = png_set_interlace_handling(Png);
  (void)Passes;  // png_read_image runs every pass itself.
  png_read_update_info(Png, Info);
  size_t RowBytes = png_get_rowbytes(Png, Info);
  if (RowBytes != static_cast<size_t>(Width) * 4) png_error(Png, "unexpected row size");

  SkScaledBitmapSampler Sampler(static_cast<int>(Width), static_cast<int>(Height), SampleSize);
  if (!Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Sampler.scaledWidth(),
                         Sampler.scaledHeight())) {
    png_error(Png, "bad size");
  }
  if (DecodeMode == SkImageDecoder::kDecodeBounds_Mode) {
    png_destroy_read_struct(&Png, &Info, nullptr);
    return true;
  }
  Context->Image = static_cast<uint8_t *>(AllocatePool(RowBytes * Height));
  Context->Rows = static_cast<png_bytep *>(AllocatePool(sizeof(png_bytep) * Height));
  if (Context->Image == nullptr || Context->Rows == nullptr) png_error(Png, "no memory");
  for (png_uint_32 Y = 0; Y < Height; Y++) Context->Rows[Y] = Context->Image + RowBytes * Y;
  png_read_image(Png, Context->Rows);
  // The rest of the file too: a damaged check value or a file cut before its end is refused.
  png_read_end(Png, nullptr);

  if (!Bitmap->allocPixels(Allocator) ||
      !Sampler.begin(Bitmap, SkScaledBitmapSampler::kRGBA, false)) {
    png_error(Png, "no memory");
  }
  bool HasAlpha = false;
  for (int Y = Sampler.srcY0(), Row = 0; Row < Sampler.scaledHeight(); Row++, Y += Sampler.srcDY()) {
    HasAlpha |= Sampler.next(Context->Rows[Y]);
  }
  Bitmap->setIsOpaque(!HasAlpha);
  FreePoolAndClear(&Context->Rows);
  FreePoolAndClear(&Context->Image);
  png_destroy_read_struct(&Png, &Info, nullptr);
  return true;
}

}  // namespace

SkImageDecoder *SkPNGImageDecoder::Factory(SkStream *Stream) {
  uint8_t Head[8] = {};
  if (Stream == nullptr || Stream->read(Head, sizeof(Head)) != sizeof(Head)) return nullptr;
  for (size_t Index = 0; Index < sizeof(Head); Index++) {
    if (Head[Index] != kPngSignature[Index]) return nullptr;
  }
  return PoolNew<SkPNGImageDecoder>();
}

bool SkPNGImageDecoder::onDecode(SkStream *Stream, SkBitmap *Bitmap, SkBitmap::Config,
                                 Mode DecodeMode) {
  PNG_CONTEXT Context = {Stream, nullptr, nullptr};
  return DecodePng(&Context, Bitmap, DecodeMode, getSampleSize(), getAllocator());
}
