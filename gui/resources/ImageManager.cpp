// The image manager's caches (uthash over pool memory), its three sources and the placeholder.
#include "gui/resources/ImageManager.h"

#include "engine/HiiStrings.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkStream.h"
#include "gui/resources/JpegDecoder.h"
#include "gui/resources/PathFile.h"
#include "platform/Library/MemoryLib.h"
#include "platform/Library/PoolLib.h"
#include "platform/Library/StringLib.h"
#include "platform/Library/UefiLib.h"
#include "platform/Protocol/FirmwareVolume2.h"
#include "platform/Protocol/ImageProvider.h"

namespace {

// uthash works on pool memory, and an allocation failure only leaves the entry out.
BOOLEAN sHashOutOfMemory = FALSE;

}  // namespace

#define uthash_malloc(Size) AllocatePool(Size)
#define uthash_free(Pointer, Size) FreePool(Pointer)
#define uthash_bzero(Pointer, Size) ZeroMem((Pointer), (Size))
#define uthash_memcmp(A, B, Size) CompareMem((A), (B), (Size))
#define uthash_strlen(Text) AsciiStrLen(Text)
#define HASH_NONFATAL_OOM 1
#define uthash_nonfatal_oom(Entry) (sHashOutOfMemory = TRUE)
#include <uthash.h>

constexpr const CHAR8 *kPlaceholderPath = "file://invalid.png";

// A provider image is named by its GUID and its id together.
struct IMAGE_ID_KEY {
  EFI_GUID Guid;
  UINT32 Id;
};
static_assert(sizeof(IMAGE_ID_KEY) == 20);

// One cached image. The key's form depends on the cache; each cache hashes its own key length
// from the start of the key.
struct IMAGE_CACHE_ENTRY {
  union {
    CHAR8 Path[IMAGE_PATH_KEY_MAX + 1];  // By path: the path, keyed by its string length.
    IMAGE_ID_KEY Id;                     // By id: GUID and id.
    UINT8 Bytes[16];                     // By 16-byte key: a firmware file's GUID or a caller's key.
  } Key;
  SkBitmap *Bitmap;
  UT_hash_handle hh;
};

constexpr UINTN kRawKeySize = 16;

IMAGE_CACHE_ENTRY *gImageCacheByPath = nullptr;
IMAGE_CACHE_ENTRY *gImageCacheById = nullptr;
IMAGE_CACHE_ENTRY *gImageCacheByKey = nullptr;
SkBitmap **gPlaceholderImage = nullptr;

namespace {

SkBitmap *FallbackBitmap(SkBitmap **Fallback) { return Fallback != nullptr ? *Fallback : nullptr; }

// Adds a filled-in entry (key and bitmap set) to *Cache under its first KeyLength key bytes.
// When the table cannot grow, the entry and its bitmap are freed and the fallback is returned.
SkBitmap *KeepCacheEntry(IMAGE_CACHE_ENTRY **Cache, SkBitmap **Fallback, IMAGE_CACHE_ENTRY *Entry, UINTN KeyLength) {
  sHashOutOfMemory = FALSE;
  HASH_ADD(hh, *Cache, Key, KeyLength, Entry);
  if (sHashOutOfMemory) {
    PoolDelete(&Entry->Bitmap);
    FreePool(Entry);
    return FallbackBitmap(Fallback);
  }
  return Entry->Bitmap;
}

// The bitmap cached in *Cache under the KeyLength bytes at KeyBytes; on a miss Load() decodes it
// and it is cached. The fallback when no entry can be made, Load() gives nothing or the entry
// cannot be kept.
template <typename LoadFn>
SkBitmap *FindOrLoadCachedImage(IMAGE_CACHE_ENTRY **Cache, SkBitmap **Fallback, const VOID *KeyBytes,
                                UINTN KeyLength, LoadFn Load) {
  IMAGE_CACHE_ENTRY *Entry = nullptr;
  HASH_FIND(hh, *Cache, KeyBytes, KeyLength, Entry);
  if (Entry != nullptr) {
    return Entry->Bitmap;
  }
  Entry = static_cast<IMAGE_CACHE_ENTRY *>(AllocateZeroPool(sizeof(IMAGE_CACHE_ENTRY)));
  if (Entry == nullptr) {
    return FallbackBitmap(Fallback);
  }
  CopyMem(&Entry->Key, KeyBytes, KeyLength);
  Entry->Bitmap = Load();
  if (Entry->Bitmap == nullptr) {
    FreePool(Entry);
    return FallbackBitmap(Fallback);
  }
  return KeepCacheEntry(Cache, Fallback, Entry, KeyLength);
}

// The decoders this manager relies on: the JPEG decoder in the factory, and the file layer
// under the file streams unless the platform has set its own port.
VOID EnsureDecoders() {
  RegisterJpegImageDecoder();
  if (SkGetFilePort() == nullptr) {
    SkSetFilePort(GetPathFilePort());
  }
}

// Chooses a decoder for the stream and decodes it into a new bitmap; null on any failure, with
// nothing left behind.
SkBitmap *DecodeStream(SkStream *Stream) {
  EnsureDecoders();
  SkImageDecoder *Decoder = SkImageDecoder::Factory(Stream);
  if (Decoder == nullptr) {
    return nullptr;
  }
  SkBitmap *Bitmap = PoolNew<SkBitmap>();
  if (Bitmap != nullptr &&
      !Decoder->decode(Stream, Bitmap, SkBitmap::kARGB_8888_Config, SkImageDecoder::kDecodePixels_Mode)) {
    PoolDelete(&Bitmap);
  }
  PoolDelete(&Decoder);
  return Bitmap;
}

SkBitmap *DecodeMemory(const VOID *Data, UINTN Size) {
  if (Data == nullptr || Size == 0) {
    return nullptr;
  }
  SkMemoryStream *Stream = SkMemoryStream::Create(Data, Size);
  if (Stream == nullptr) {
    return nullptr;
  }
  SkBitmap *Bitmap = DecodeStream(Stream);
  Stream->unref();
  return Bitmap;
}

template <typename Entry>
VOID FreeCache(Entry **Cache) {
  Entry *Each = nullptr;
  Entry *Next = nullptr;
  HASH_ITER(hh, *Cache, Each, Next) {
    HASH_DEL(*Cache, Each);
    PoolDelete(&Each->Bitmap);
    FreePool(Each);
  }
  *Cache = nullptr;
}

}  // namespace

SkBitmap **GetPlaceholderImage(VOID) {
  if (gPlaceholderImage == nullptr) {
    gPlaceholderImage = static_cast<SkBitmap **>(AllocateZeroPool(sizeof(SkBitmap *)));
    if (gPlaceholderImage != nullptr) {
      *gPlaceholderImage = DecodeImageFile(kPlaceholderPath);
    }
  }
  return gPlaceholderImage;
}

SkBitmap *DecodeImageFile(const CHAR8 *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  EnsureDecoders();
  SkFILEStream *Stream = SkFILEStream::Create(Path);
  if (Stream == nullptr) {
    return nullptr;
  }
  SkBitmap *Bitmap = Stream->isValid() ? DecodeStream(Stream) : nullptr;
  Stream->unref();
  return Bitmap;
}

SkBitmap *LoadImageFromFvSection(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return nullptr;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  // The handle buffer is freed by the call in every case.
  if (EFI_ERROR(ReadFvRawSection(Guid, &Data, &Size, Count, Handles)) || Data == nullptr || Size == 0) {
    FreePoolAndClear(&Data);
    return nullptr;
  }
  SkBitmap *Bitmap = DecodeMemory(Data, Size);
  FreePool(Data);
  return Bitmap;
}

SkBitmap *LoadImageFromProvider(const EFI_GUID *Guid, UINT16 Id) {
  IMAGE_PROVIDER_PROTOCOL *Provider = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gImageProviderProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Provider))) ||
      Provider == nullptr) {
    return nullptr;
  }
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status;
  if (Id >= IMAGE_PROVIDER_FIRST_RANGE_START && Id <= IMAGE_PROVIDER_FIRST_RANGE_END) {
    if (Provider->GetIndexedImage == nullptr) {
      return nullptr;
    }
    Status = Provider->GetIndexedImage(Guid, Id, IMAGE_PROVIDER_SET, static_cast<INT64>(Id) - 2385, &Data, &Size);
  } else if (Id >= IMAGE_PROVIDER_SECOND_RANGE_START && Id <= IMAGE_PROVIDER_SECOND_RANGE_END) {
    if (Provider->GetIndexedImage == nullptr) {
      return nullptr;
    }
    Status = Provider->GetIndexedImage(Guid, Id, IMAGE_PROVIDER_SET, static_cast<INT64>(Id) - 2415, &Data, &Size);
  } else {
    if (Provider->GetImage == nullptr) {
      return nullptr;
    }
    Status = Provider->GetImage(Guid, Id, &Data, &Size);
  }
  if (Status != EFI_SUCCESS || Data == nullptr || Size == 0) {
    return nullptr;
  }
  return DecodeMemory(Data, Size);  // The provider keeps its data.
}

SkBitmap *LoadImageByPath(SkBitmap **Fallback, const CHAR8 *Path) {
  if (Path == nullptr) {
    return FallbackBitmap(Fallback);
  }
  UINTN Length = AsciiStrnLenS(Path, IMAGE_PATH_KEY_MAX + 1);
  if (Length > IMAGE_PATH_KEY_MAX) {
    return FallbackBitmap(Fallback);  // Longer than any key: refused, never cut.
  }
  return FindOrLoadCachedImage(&gImageCacheByPath, Fallback, Path, Length, [&] { return DecodeImageFile(Path); });
}

SkBitmap *LoadImageByGuidAndId(SkBitmap **Fallback, const EFI_GUID *Guid, UINT16 Id) {
  if (Guid == nullptr) {
    return FallbackBitmap(Fallback);
  }
  if (Id == 0) {
    return FindOrLoadCachedImage(&gImageCacheByKey, Fallback, Guid, kRawKeySize,
                                 [&] { return LoadImageFromFvSection(Guid); });
  }
  IMAGE_ID_KEY Key;
  ZeroMem(&Key, sizeof(Key));
  CopyGuid(&Key.Guid, Guid);
  Key.Id = Id;
  return FindOrLoadCachedImage(&gImageCacheById, Fallback, &Key, sizeof(Key),
                               [&] { return LoadImageFromProvider(Guid, Id); });
}

SkBitmap *RegisterImageFromPixels(SkBitmap **Fallback, const VOID *Pixels, UINTN ByteCount, INT32 Width,
                                  INT32 Height, const UINT8 *Key) {
  if (Pixels == nullptr || ByteCount == 0 || Key == nullptr) {
    return FallbackBitmap(Fallback);
  }
  SkBitmap *Bitmap = PoolNew<SkBitmap>();
  if (Bitmap == nullptr) {
    return FallbackBitmap(Fallback);
  }
  if (!Bitmap->setConfig(SkBitmap::kARGB_8888_Config, Width, Height) || !Bitmap->allocPixels()) {
    PoolDelete(&Bitmap);
    return FallbackBitmap(Fallback);
  }
  Bitmap->eraseColor(0);  // Transparent black where the caller's pixels end.
  if (!Bitmap->copyPixelsFrom(Pixels, ByteCount, static_cast<int>(Bitmap->rowBytes()))) {
    PoolDelete(&Bitmap);  // Not even one row of pixels.
    return FallbackBitmap(Fallback);
  }
  IMAGE_CACHE_ENTRY *Entry = nullptr;
  HASH_FIND(hh, gImageCacheByKey, Key, kRawKeySize, Entry);
  if (Entry != nullptr) {
    // The bitmap already handed out takes the new pixels; its old pixel store goes when no copy
    // of the bitmap references it any more.
    Entry->Bitmap->swap(*Bitmap);
    PoolDelete(&Bitmap);
    return Entry->Bitmap;
  }
  Entry = static_cast<IMAGE_CACHE_ENTRY *>(AllocateZeroPool(sizeof(IMAGE_CACHE_ENTRY)));
  if (Entry == nullptr) {
    PoolDelete(&Bitmap);
    return FallbackBitmap(Fallback);
  }
  CopyMem(Entry->Key.Bytes, Key, kRawKeySize);
  Entry->Bitmap = Bitmap;
  return KeepCacheEntry(&gImageCacheByKey, Fallback, Entry, kRawKeySize);
}

VOID ResetImageManagerState(VOID) {
  FreeCache(&gImageCacheByPath);
  FreeCache(&gImageCacheById);
  FreeCache(&gImageCacheByKey);
  if (gPlaceholderImage != nullptr) {
    PoolDelete(gPlaceholderImage);
  }
  FreePoolAndClear(&gPlaceholderImage);
  sHashOutOfMemory = FALSE;
}
