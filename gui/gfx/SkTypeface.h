// Typefaces: a TrueType or OpenType font held in memory, opened by the font engine.
#pragma once

#include "gui/gfx/SkTypes.h"

class SkStream;

class SkTypeface : public SkRefCnt {
 public:
  /**
    Opens face FaceIndex of the font that Stream holds. A stream with its content in memory
    (SkMemoryStream) is used in place and kept (referenced) for the typeface's life; any other
    stream is read into pool once.

    @return The typeface (count 1), or null when the stream is empty or unreadable, the bytes are
            no font the engine reads, the face index does not exist, or memory is exhausted.
  **/
  static SkTypeface *CreateFromStream(SkStream *Stream, int FaceIndex = 0);
  ~SkTypeface() override;

  // Distinct for every typeface made while the graphics layer is up.
  uint32_t uniqueID() const { return fUniqueID; }
  int countGlyphs() const;
  // Font design units per em.
  int unitsPerEm() const;
  // The font engine's face (null once the engine was shut down); only the graphics layer's own
  // code uses it.
  void *engineFace() const;

 private:
  SkTypeface() = default;
  template <typename T, typename... Args>
  friend T *PoolNew(Args &&...);

  void *fFace = nullptr;
  SkStream *fStream = nullptr;
  uint8_t *fOwnedData = nullptr;
  uint32_t fUniqueID = 0;
  uint32_t fGeneration = 0;  // The font engine's generation the face belongs to.
};
