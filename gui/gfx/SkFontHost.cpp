// Typefaces and glyph caches over FreeType. FreeType allocates through our pool: its memory
// interface is served by AllocatePool and ReallocateZeroPool.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_MODULE_H

#include "gui/gfx/SkGlyphCache.h"
#include "gui/gfx/SkGraphics.h"
#include "gui/gfx/SkImageDecoder.h"
#include "gui/gfx/SkPaint.h"
#include "gui/gfx/SkStream.h"
#include "gui/gfx/SkTypeface.h"
#include "platform/Library/MemoryLib.h"

namespace {

// FreeType hands back its blocks with their size only on realloc; the pool needs none.
void *EngineAlloc(FT_Memory, long Size) { return Size > 0 ? AllocatePool(static_cast<UINTN>(Size)) : nullptr; }
// The block's size is not needed here, so a free maps directly to the pool.
void EngineFree(FT_Memory, void *Block) { FreePool(Block); }
void *EngineRealloc(FT_Memory, long CurSize, long NewSize, void *Block) {
  // A request for no bytes answers null and leaves Block as it was.
  if (NewSize <= 0) return nullptr;
  return ReallocateZeroPool(Block, static_cast<UINTN>(CurSize < 0 ? 0 : CurSize),
                            static_cast<UINTN>(NewSize));
}

// FT_New_Library keeps the pointer to this record, so it must outlive the library; a static does.
FT_MemoryRec_ sEngineMemory = {nullptr, EngineAlloc, EngineFree, EngineRealloc};
FT_Library sLibrary = nullptr;
// Counts library shutdowns: a typeface made before the last one has lost its face with it.
uint32_t sLibraryGeneration = 1;
uint32_t sNextTypefaceID = 1;

// The glyph caches, most recently made first, and their total pool use.
SkGlyphCache *sCaches = nullptr;
// Equals the sum of fBytes over the listed caches: code that changes fBytes of a listed cache must
// change this by the same amount.
size_t sCacheBytes = 0;
// Stamped into a cache on each DetachCache, so a smaller fLastUse means a less recent use.
uint64_t sUseClock = 0;

// Glyphs load hinted by the auto-hinter, which reports how it moved the side bearings.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_TARGET_NORMAL;
constexpr size_t kMaxFontBytes = 64u * 1024 * 1024;

// Mixes the high bits into the low ones, because the table index is taken from the low bits alone.
// Without this, code points and glyph indexes that agree in their low bits would crowd into the
// same slots.
uint32_t HashKey(uint32_t Key) {
  Key ^= Key >> 16;
  Key *= 0x7FEB352Du;
  Key ^= Key >> 15;
  return Key;
}

}  // namespace

void *SkFontEngineLibrary() {
  if (sLibrary == nullptr) {
    FT_Library Library = nullptr;
    // FT_Init_FreeType would bring its own allocator. FT_New_Library takes ours but registers no
    // modules, so the font drivers and renderers are added by the next call.
    if (FT_New_Library(&sEngineMemory, &Library) != 0) return nullptr;
    FT_Add_Default_Modules(Library);
    sLibrary = Library;
  }
  return sLibrary;
}

void SkFontEngineShutdown() {
  if (sLibrary != nullptr) {
    (void)FT_Done_Library(sLibrary);  // Nothing to do about a failure at shutdown.
    sLibrary = nullptr;
    // Ending the library also closes the faces still open in it. The new generation makes
    // engineFace answer null for them, so no typeface touches or closes its dead face.
    sLibraryGeneration++;
  }
}

void SkGraphics::PurgeFontCache() { SkGlyphCache::SetCacheUsed(0); }

void SkGraphics::Term() {
  // The caches must go before the engine: their destructors release FT_Size objects, and the
  // typeface references they drop may close faces, both of which need the library alive.
  SkGlyphCache::PurgeAll();
  SkFontEngineShutdown();
  SkImageDecoder::ResetRegistry();
  SkSetFilePort(nullptr);
  sNextTypefaceID = 1;
  sUseClock = 0;
}

// ---------------------------------------------------------------------------------------------
// Typefaces.

SkTypeface *SkTypeface::CreateFromStream(SkStream *Stream, int FaceIndex) {
  if (Stream == nullptr || FaceIndex < 0) return nullptr;
  FT_Library Library = static_cast<FT_Library>(SkFontEngineLibrary());
  if (Library == nullptr) return nullptr;
  SkTypeface *Face = PoolNew<SkTypeface>();
  if (Face == nullptr) return nullptr;
  const uint8_t *Data = static_cast<const uint8_t *>(Stream->getMemoryBase());
  size_t Size = Stream->getLength();
  // FT_New_Memory_Face does not copy the font, so the bytes must stay in place as long as the face
  // is open. A stream already in memory is kept by reference; otherwise the typeface owns a copy.
  if (Data != nullptr) {
    Face->fStream = SkSafeRef(Stream);
  } else {
    uint8_t *Copy = nullptr;
    if (!Stream->rewind() || !SkReadWholeStream(Stream, kMaxFontBytes, &Copy, &Size)) {
      Face->unref();
      return nullptr;
    }
    Face->fOwnedData = Copy;
    Data = Copy;
  }
  FT_Face EngineFace = nullptr;
  // The upper limit is tested again because a stream with a memory base did not pass through
  // SkReadWholeStream.
  if (Size == 0 || Size > kMaxFontBytes ||
      FT_New_Memory_Face(Library, Data, static_cast<FT_Long>(Size), FaceIndex, &EngineFace) != 0) {
    Face->unref();
    return nullptr;
  }
  // Only scalable fonts with a Unicode charmap are accepted, since loadMetrics passes code points
  // to FT_Get_Char_Index. The face is closed here by hand because fFace is not set yet, and before
  // unref, which may free the bytes the face reads.
  if (!FT_IS_SCALABLE(EngineFace) || FT_Select_Charmap(EngineFace, FT_ENCODING_UNICODE) != 0) {
    (void)FT_Done_Face(EngineFace);  // The face was refused; its close cannot matter.
    Face->unref();
    return nullptr;
  }
  Face->fFace = EngineFace;
  Face->fGeneration = sLibraryGeneration;
  Face->fUniqueID = sNextTypefaceID++;
  return Face;
}

SkTypeface::~SkTypeface() {
  // Every glyph cache of this typeface held a reference, so none is left. A face whose library
  // was shut down went with it.
  void *EngineFace = engineFace();
  // The face closes before the stream and the copy are released, as it still refers to their
  // bytes.
  if (EngineFace != nullptr) (void)FT_Done_Face(static_cast<FT_Face>(EngineFace));  // Nothing to undo.
  fFace = nullptr;
  SkSafeUnref(fStream);
  FreePoolAndClear(&fOwnedData);
}

// All use of the face goes through this test, so callers must expect null once the library has
// been shut down.
void *SkTypeface::engineFace() const {
  return fGeneration == sLibraryGeneration ? fFace : nullptr;
}

int SkTypeface::countGlyphs() const {
  FT_Face Face = static_cast<FT_Face>(engineFace());
  return Face == nullptr ? 0 : static_cast<int>(Face->num_glyphs);
}

int SkTypeface::unitsPerEm() const {
  FT_Face Face = static_cast<FT_Face>(engineFace());
  return Face == nullptr ? 0 : Face->units_per_EM;
}

// ---------------------------------------------------------------------------------------------
// Glyph caches.

SkGlyphCache *SkGlyphCache::Create(SkTypeface *Typeface, SkScalar TextSize) {
  // DetachCache has checked that the typeface is not null and its face is alive; neither is tested
  // again here.
  FT_Face Face = static_cast<FT_Face>(Typeface->engineFace());
  SkGlyphCache *Cache = PoolNew<SkGlyphCache>();
  if (Cache == nullptr) return nullptr;
  Cache->fTypeface = SkSafeRef(Typeface);
  Cache->fTextSize = TextSize;
  // Rounds to the nearest 1/64 pixel: 12.3 gives 787.2 + 0.5, cut to 787.
  Cache->fSize26_6 = static_cast<int32_t>(TextSize * 64.0f + 0.5f);
  // The face is shared by all caches of the typeface, so each cache has its own size object and
  // activates it before it loads a glyph.
  FT_Size Size = nullptr;
  if (FT_New_Size(Face, &Size) != 0) {
    PoolDelete(&Cache);
    return nullptr;
  }
  Cache->fSize = Size;
  // FT_Set_Char_Size changes the active size, hence the activation first. At 72 dpi one point is
  // one pixel, and a width of 0 means the same as the height. grow comes last, so the failure path
  // below has no counted bytes to take back.
  if (FT_Activate_Size(Size) != 0 || FT_Set_Char_Size(Face, 0, Cache->fSize26_6, 72, 72) != 0 ||
      !Cache->grow()) {
    PoolDelete(&Cache);
    return nullptr;
  }
  // Line metrics from the font's design values, unhinted.
  SkScalar Scale = TextSize / static_cast<SkScalar>(Face->units_per_EM);
  // Font units point upwards and ours downwards, so the signs flip. With 2048 units per em and a
  // text size of 16 the scale is 1/128: an ascender of 1900 gives -14.84 and a descender of -500
  // gives 3.91.
  FontMetrics &M = Cache->fMetrics;
  M.fAscent = -static_cast<SkScalar>(Face->ascender) * Scale;
  M.fDescent = -static_cast<SkScalar>(Face->descender) * Scale;
  M.fLeading = static_cast<SkScalar>(Face->height - Face->ascender + Face->descender) * Scale;
  if (M.fLeading < 0) M.fLeading = 0;
  M.fTop = -static_cast<SkScalar>(Face->bbox.yMax) * Scale;
  M.fBottom = -static_cast<SkScalar>(Face->bbox.yMin) * Scale;
  Cache->fBytes = sizeof(SkGlyphCache);
  // grow does not count the first table, so it is added here, once the cache can no longer fail.
  sCacheBytes += Cache->fBytes + Cache->fCapacity * sizeof(SkGlyph);
  Cache->fBytes += Cache->fCapacity * sizeof(SkGlyph);
  return Cache;
}

SkGlyphCache::~SkGlyphCache() {
  if (fGlyphs != nullptr) {
    for (uint32_t Index = 0; Index < fCapacity; Index++) {
      FreePoolAndClear(&fGlyphs[Index].fVerbs);
      FreePoolAndClear(&fGlyphs[Index].fPoints);
      FreePoolAndClear(&fGlyphs[Index].fImage);
    }
    FreePoolAndClear(&fGlyphs);
  }
  // The size belongs to the face, and dropping the typeface reference may close that face, so the
  // size must be released first.
  if (fSize != nullptr) (void)FT_Done_Size(static_cast<FT_Size>(fSize));  // Nothing to undo.
  fSize = nullptr;
  SkSafeUnref(fTypeface);
}

SkGlyphCache *SkGlyphCache::DetachCache(const SkPaint &Paint) {
  return DetachCache(Paint.getTypeface(), Paint.getTextSize());
}

SkGlyphCache *SkGlyphCache::DetachCache(SkTypeface *Typeface, SkScalar TextSize) {
  // Written as !(TextSize > 0) so that a NaN is refused too.
  if (Typeface == nullptr || Typeface->engineFace() == nullptr || !(TextSize > 0) ||
      TextSize > 1024) {
    return nullptr;
  }
  int32_t Size26_6 = static_cast<int32_t>(TextSize * 64.0f + 0.5f);
  SkGlyphCache *Cache = sCaches;
  for (; Cache != nullptr; Cache = Cache->fNext) {
    // A cache in use is passed over, so a second detach of the same typeface and size makes a
    // second cache. Sizes are compared after rounding: 12.0 and 12.005 both give 768 and share one
    // cache. The typeface pointer is a sound key because the cache holds a reference to it.
    if (!Cache->fInUse && Cache->fTypeface == Typeface && Cache->fSize26_6 == Size26_6) break;
  }
  if (Cache == nullptr) {
    Cache = Create(Typeface, TextSize);
    if (Cache == nullptr) return nullptr;
    Cache->fNext = sCaches;
    sCaches = Cache;
  }
  Cache->fInUse = true;
  Cache->fLastUse = ++sUseClock;
  return Cache;
}

void SkGlyphCache::AttachCache(SkGlyphCache *Cache) {
  if (Cache == nullptr) return;
  SkASSERT(Cache->fInUse);
  Cache->fInUse = false;
  // Caches may outgrow the budget while in use and are trimmed only here. The cache just given
  // back is idle by now and may itself be dropped, so the caller must not use its pointer again.
  if (sCacheBytes > kDefaultBudget) SetCacheUsed(kDefaultBudget);
}

size_t SkGlyphCache::GetCacheUsed() { return sCacheBytes; }

void SkGlyphCache::SetCacheUsed(size_t Bytes) {
  // Drop whole caches, least recently used first, until the total fits. A typeface whose last
  // reference is held by its caches goes with them.
  while (sCacheBytes > Bytes || Bytes == 0) {
    SkGlyphCache **Oldest = nullptr;
    // Walks the links rather than the caches, so the victim is unlinked the same way at the head
    // and in the middle of the list.
    for (SkGlyphCache **Link = &sCaches; *Link != nullptr; Link = &(*Link)->fNext) {
      if ((*Link)->fInUse) continue;
      if (Oldest == nullptr || (*Link)->fLastUse < (*Oldest)->fLastUse) Oldest = Link;
    }
    // Only caches in use are left. With Bytes of 0 this is the sole way out of the loop.
    if (Oldest == nullptr) break;
    SkGlyphCache *Victim = *Oldest;
    *Oldest = Victim->fNext;
    sCacheBytes -= Victim->fBytes;
    PoolDelete(&Victim);
  }
}

void SkGlyphCache::PurgeAll() {
  for (SkGlyphCache *Cache = sCaches; Cache != nullptr; Cache = Cache->fNext) {
    // Clearing the flag lets SetCacheUsed free detached caches as well, so no caller may still
    // hold one across this call.
    Cache->fInUse = false;
  }
  SetCacheUsed(0);
  sCacheBytes = 0;
}

bool SkGlyphCache::grow() {
  // The capacity stays a power of two, since slots are found by masking with capacity - 1.
  uint32_t NewCapacity = fCapacity == 0 ? 64 : fCapacity * 2;
  SkGlyph *Table = static_cast<SkGlyph *>(AllocateZeroPool(NewCapacity * sizeof(SkGlyph)));
  if (Table == nullptr) return false;
  // A zeroed slot would read as the entry for code point 0, so free slots are marked with
  // UINT32_MAX. No real key reaches it: code points end at 0x10FFFF and glyph index keys at
  // 0x8000FFFF.
  for (uint32_t Index = 0; Index < NewCapacity; Index++) Table[Index].fKey = UINT32_MAX;
  for (uint32_t Index = 0; Index < fCapacity; Index++) {
    if (fGlyphs[Index].fKey == UINT32_MAX) continue;
    uint32_t Slot = HashKey(fGlyphs[Index].fKey) & (NewCapacity - 1);
    while (Table[Slot].fKey != UINT32_MAX) Slot = (Slot + 1) & (NewCapacity - 1);
    // The outline and image pointers move with the entry, so the old table is freed below without
    // freeing them. Glyph references handed out earlier point into that old table.
    Table[Slot] = fGlyphs[Index];
  }
  if (fCapacity != 0) {
    size_t Added = (NewCapacity - fCapacity) * sizeof(SkGlyph);
    fBytes += Added;
    sCacheBytes += Added;
  }
  FreePoolAndClear(&fGlyphs);
  fGlyphs = Table;
  fCapacity = NewCapacity;
  return true;
}

// Expects a zeroed glyph with only fKey set; what cannot be loaded simply stays zero.
void SkGlyphCache::loadMetrics(SkGlyph *Glyph) {
  FT_Face Face = static_cast<FT_Face>(fTypeface->engineFace());
  if ((Glyph->fKey & SkGlyph::kGlyphIDKey) != 0) {
    Glyph->fID = static_cast<SkGlyphID>(Glyph->fKey & 0xFFFF);
  } else {
    Glyph->fID = static_cast<SkGlyphID>(FT_Get_Char_Index(Face, Glyph->fKey));
  }
  if (FT_Activate_Size(static_cast<FT_Size>(fSize)) != 0 ||
      FT_Load_Glyph(Face, Glyph->fID, kLoadFlags) != 0) {
    return;  // A glyph the engine cannot load has no advance and no ink.
  }
  FT_GlyphSlot Slot = Face->glyph;
  // From 26.6 to 16.16 is a factor of 1024: an advance of 640 (10 pixels) becomes 655360.
  Glyph->fAdvanceX = static_cast<SkFixed>(Slot->advance.x * 1024);
  Glyph->fAdvanceY = -static_cast<SkFixed>(Slot->advance.y * 1024);
  Glyph->fLsbDelta = static_cast<int16_t>(Slot->lsb_delta);
  Glyph->fRsbDelta = static_cast<int16_t>(Slot->rsb_delta);
  if (Slot->format == FT_GLYPH_FORMAT_OUTLINE && Slot->outline.n_points > 0) {
    FT_BBox Box;
    FT_Outline_Get_CBox(&Slot->outline, &Box);
    // Rounds outwards to whole pixels and flips y. An xMin of -5 gives left -1, an xMax of 130
    // gives right 3, a yMax of 100 gives top -2 and a yMin of -20 gives bottom 1.
    Glyph->fBounds.set(static_cast<int32_t>(Box.xMin >> 6), static_cast<int32_t>(-((Box.yMax + 63) >> 6)),
                       static_cast<int32_t>((Box.xMax + 63) >> 6), static_cast<int32_t>(-(Box.yMin >> 6)));
  }
}

SkGlyph *SkGlyphCache::lookup(uint32_t Key) {
  uint32_t Mask = fCapacity - 1;
  uint32_t Slot = HashKey(Key) & Mask;
  // Linear probing ends because the table always has free slots.
  while (fGlyphs[Slot].fKey != UINT32_MAX) {
    if (fGlyphs[Slot].fKey == Key) return &fGlyphs[Slot];
    Slot = (Slot + 1) & Mask;
  }
  // Keep the table at most half full.
  if ((fCount + 1) * 2 > fCapacity) {
    // Without memory for a larger table the glyph is answered from fScratch, which the next such
    // failure overwrites. Its loaded flags are set so that getGlyphPath and getGlyphImage attach
    // no buffers to it.
    if (!grow()) {
      fScratch = {};
      fScratch.fKey = Key;
      loadMetrics(&fScratch);
      fScratch.fKey = UINT32_MAX;  // Not a table entry: never looked up, never freed.
      fScratch.fPathLoaded = true;
      fScratch.fImageLoaded = true;
      return &fScratch;
    }
    // Growing has moved the entries, so the slot found above is stale and the probe starts again.
    return lookup(Key);
  }
  SkGlyph *Glyph = &fGlyphs[Slot];
  *Glyph = {};
  Glyph->fKey = Key;
  fCount++;
  loadMetrics(Glyph);
  return Glyph;
}

const SkGlyph &SkGlyphCache::getUnicharMetrics(SkUnichar Unichar) {
  // Values outside the Unicode range are shown as U+FFFD, the replacement character.
  uint32_t Key = Unichar < 0 || Unichar > 0x10FFFF ? 0xFFFDu : static_cast<uint32_t>(Unichar);
  return *lookup(Key);
}

const SkGlyph &SkGlyphCache::getGlyphIDMetrics(SkGlyphID GlyphID) {
  return *lookup(SkGlyph::kGlyphIDKey | GlyphID);
}

namespace {

// Collects an outline as verbs and points (pixels, y downwards) into growing pool arrays.
struct OUTLINE_SINK {
  uint8_t *Verbs;
  SkPoint *Points;
  uint32_t VerbCount, VerbCapacity;
  uint32_t PointCount, PointCapacity;
  bool Open;
  bool Failed;
};

bool SinkReserve(OUTLINE_SINK *Sink, uint32_t Verbs, uint32_t Points) {
  // The counts end up in 16-bit fields of SkGlyph, so a larger outline is refused rather than cut
  // short.
  if (Sink->VerbCount + Verbs > 65535 || Sink->PointCount + Points > 65535) return false;
  if (Sink->VerbCount + Verbs > Sink->VerbCapacity) {
    uint32_t NewCap = SkTMax(Sink->VerbCapacity * 2, Sink->VerbCount + Verbs + 32);
    void *New = ReallocateZeroPool(Sink->Verbs, Sink->VerbCapacity, NewCap);
    if (New == nullptr) return false;
    // Stored at once, so that the sink still owns this array if growing the points fails below.
    Sink->Verbs = static_cast<uint8_t *>(New);
    Sink->VerbCapacity = NewCap;
  }
  if (Sink->PointCount + Points > Sink->PointCapacity) {
    uint32_t NewCap = SkTMax(Sink->PointCapacity * 2, Sink->PointCount + Points + 64);
    void *New = ReallocateZeroPool(Sink->Points, Sink->PointCapacity * sizeof(SkPoint),
                                   NewCap * sizeof(SkPoint));
    if (New == nullptr) return false;
    Sink->Points = static_cast<SkPoint *>(New);
    Sink->PointCapacity = NewCap;
  }
  return true;
}

int SinkAdd(OUTLINE_SINK *Sink, uint8_t Verb, const FT_Vector *const *Vectors, uint32_t Count) {
  // Two verbs are reserved because a move may first have to close the contour before it.
  if (!SinkReserve(Sink, 2, Count)) {
    Sink->Failed = true;
    return 1;
  }
  // FT_Outline_Decompose has no callback for the end of a contour, so the next move closes the
  // open one; getGlyphPath closes the last.
  if (Verb == SkGlyph::kMove_Verb && Sink->Open) Sink->Verbs[Sink->VerbCount++] = SkGlyph::kClose_Verb;
  Sink->Verbs[Sink->VerbCount++] = Verb;
  for (uint32_t Index = 0; Index < Count; Index++) {
    Sink->Points[Sink->PointCount++] = {static_cast<SkScalar>(Vectors[Index]->x) / 64.0f,
                                        -static_cast<SkScalar>(Vectors[Index]->y) / 64.0f};
  }
  Sink->Open = true;
  return 0;
}

int OutlineMoveTo(const FT_Vector *To, void *User) {
  return SinkAdd(static_cast<OUTLINE_SINK *>(User), SkGlyph::kMove_Verb, &To, 1);
}
int OutlineLineTo(const FT_Vector *To, void *User) {
  return SinkAdd(static_cast<OUTLINE_SINK *>(User), SkGlyph::kLine_Verb, &To, 1);
}
int OutlineConicTo(const FT_Vector *Control, const FT_Vector *To, void *User) {
  const FT_Vector *V[2] = {Control, To};
  return SinkAdd(static_cast<OUTLINE_SINK *>(User), SkGlyph::kQuad_Verb, V, 2);
}
int OutlineCubicTo(const FT_Vector *C1, const FT_Vector *C2, const FT_Vector *To, void *User) {
  const FT_Vector *V[3] = {C1, C2, To};
  return SinkAdd(static_cast<OUTLINE_SINK *>(User), SkGlyph::kCubic_Verb, V, 3);
}

}  // namespace

const SkGlyph &SkGlyphCache::getGlyphPath(const SkGlyph &Glyph) {
  SkGlyph &Target = const_cast<SkGlyph &>(Glyph);
  if (Target.fPathLoaded) return Target;
  // Set before the attempt, so a glyph that fails is not loaded again on every draw.
  Target.fPathLoaded = true;
  FT_Face Face = static_cast<FT_Face>(fTypeface->engineFace());
  // The face's slot holds only the last glyph loaded, so the glyph is loaded anew, with the same
  // flags so that the outline agrees with its metrics.
  if (FT_Activate_Size(static_cast<FT_Size>(fSize)) != 0 ||
      FT_Load_Glyph(Face, Target.fID, kLoadFlags) != 0 ||
      Face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return Target;
  }
  OUTLINE_SINK Sink = {};
  static const FT_Outline_Funcs Funcs = {OutlineMoveTo, OutlineLineTo, OutlineConicTo,
                                         OutlineCubicTo, 0, 0};
  // A callback's non-zero answer stops the decomposition and is returned from it. A glyph without
  // contours, such as a space, passes with both arrays null and counts of 0.
  if (FT_Outline_Decompose(&Face->glyph->outline, &Funcs, &Sink) != 0 || Sink.Failed ||
      (Sink.Open && !SinkReserve(&Sink, 1, 0))) {
    FreePoolAndClear(&Sink.Verbs);
    FreePoolAndClear(&Sink.Points);
    return Target;
  }
  if (Sink.Open) Sink.Verbs[Sink.VerbCount++] = SkGlyph::kClose_Verb;
  Target.fVerbs = Sink.Verbs;
  Target.fPoints = Sink.Points;
  Target.fVerbCount = static_cast<uint16_t>(Sink.VerbCount);
  Target.fPointCount = static_cast<uint16_t>(Sink.PointCount);
  // Counts the capacity allocated, not the part filled.
  size_t Added = Sink.VerbCapacity + Sink.PointCapacity * sizeof(SkPoint);
  fBytes += Added;
  sCacheBytes += Added;
  return Target;
}

const SkGlyph &SkGlyphCache::getGlyphImage(const SkGlyph &Glyph) {
  SkGlyph &Target = const_cast<SkGlyph &>(Glyph);
  if (Target.fImageLoaded) return Target;
  Target.fImageLoaded = true;
  FT_Face Face = static_cast<FT_Face>(fTypeface->engineFace());
  // Rendering replaces the outline in the slot with a bitmap, so this load cannot be shared with
  // getGlyphPath.
  if (FT_Activate_Size(static_cast<FT_Size>(fSize)) != 0 ||
      FT_Load_Glyph(Face, Target.fID, kLoadFlags) != 0 ||
      FT_Render_Glyph(Face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return Target;
  }
  const FT_Bitmap &Image = Face->glyph->bitmap;
  // An image without pixels stays empty. The limit of 4096 also keeps width, height and stride
  // within their 16-bit fields.
  if (Image.pixel_mode != FT_PIXEL_MODE_GRAY || Image.width == 0 || Image.rows == 0 ||
      Image.width > 4096 || Image.rows > 4096 || Image.num_grays != 256) {
    return Target;
  }
  // Rows padded to 4 bytes, as the compositor wants them.
  uint32_t Stride = (Image.width + 3) & ~3u;
  // A width of 13 has a stride of 16, so 10 rows take 160 bytes.
  uint8_t *Copy = static_cast<uint8_t *>(AllocateZeroPool(static_cast<size_t>(Stride) * Image.rows));
  if (Copy == nullptr) return Target;
  for (uint32_t Row = 0; Row < Image.rows; Row++) {
    // FreeType's row distance may differ from ours, so rows are copied one at a time.
    const uint8_t *From = Image.buffer + static_cast<ptrdiff_t>(Row) * Image.pitch;
    CopyMem(Copy + static_cast<size_t>(Row) * Stride, From, Image.width);
  }
  Target.fImage = Copy;
  Target.fImageLeft = static_cast<int16_t>(Face->glyph->bitmap_left);
  // bitmap_top counts upwards from the baseline to the top row, hence the sign change.
  Target.fImageTop = static_cast<int16_t>(-Face->glyph->bitmap_top);
  Target.fImageWidth = static_cast<uint16_t>(Image.width);
  Target.fImageHeight = static_cast<uint16_t>(Image.rows);
  Target.fImageStride = static_cast<uint16_t>(Stride);
  size_t Added = static_cast<size_t>(Stride) * Image.rows;
  fBytes += Added;
  sCacheBytes += Added;
  return Target;
}
