// Basic types of the graphics layer: scalars, fixed point, colours, assertions and the
// reference-counted base of shared drawing objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Library/PoolLib.h"

typedef float SkScalar;
typedef int32_t SkFixed;     // 16.16 fixed point.
typedef uint32_t SkColor;    // Unpremultiplied 0xAARRGGBB.
typedef uint32_t SkPMColor;  // Premultiplied 0xAARRGGBB, the pixel format of every bitmap.
typedef uint8_t SkAlpha;
typedef int32_t SkUnichar;
typedef uint16_t SkGlyphID;

#define SK_Scalar1 1.0f
#define SK_ScalarHalf 0.5f
#define SK_Fixed1 (1 << 16)
#define SK_ScalarPI 3.14159265358979323846f

// Invariants of the graphics layer; debug builds stop at a broken one. The code after an
// SkASSERT still copes with the case.
#ifdef NDEBUG
#define SkASSERT(cond) ((void)0)
#else
#define SkASSERT(cond) ((cond) ? (void)0 : __builtin_trap())
#endif

inline SkScalar SkIntToScalar(int Value) { return static_cast<SkScalar>(Value); }
inline int SkScalarFloorToInt(SkScalar Value) {
  SkScalar Floor = __builtin_floorf(Value);
  if (!(Floor > -2147483520.0f)) return INT32_MIN + 128;  // Also catches NaN.
  if (Floor > 2147483520.0f) return INT32_MAX - 127;
  return static_cast<int>(Floor);
}
inline int SkScalarCeilToInt(SkScalar Value) { return -SkScalarFloorToInt(-Value); }
inline int SkScalarRoundToInt(SkScalar Value) { return SkScalarFloorToInt(Value + 0.5f); }
inline SkScalar SkScalarAbs(SkScalar Value) { return Value < 0 ? -Value : Value; }
inline SkFixed SkScalarToFixed(SkScalar Value) { return static_cast<SkFixed>(Value * 65536.0f); }
inline SkScalar SkFixedToScalar(SkFixed Value) { return static_cast<SkScalar>(Value) / 65536.0f; }

template <typename T>
inline T SkTMin(T A, T B) {
  return A < B ? A : B;
}
template <typename T>
inline T SkTMax(T A, T B) {
  return A > B ? A : B;
}
template <typename T>
inline T SkTPin(T Value, T Low, T High) {
  return Value < Low ? Low : (Value > High ? High : Value);
}

// Colours.
inline constexpr SkColor SkColorSetARGB(unsigned A, unsigned R, unsigned G, unsigned B) {
  return (A & 0xFF) << 24 | (R & 0xFF) << 16 | (G & 0xFF) << 8 | (B & 0xFF);
}
inline constexpr SkColor SkColorSetRGB(unsigned R, unsigned G, unsigned B) {
  return SkColorSetARGB(0xFF, R, G, B);
}
inline constexpr unsigned SkColorGetA(SkColor Color) { return (Color >> 24) & 0xFF; }
inline constexpr unsigned SkColorGetR(SkColor Color) { return (Color >> 16) & 0xFF; }
inline constexpr unsigned SkColorGetG(SkColor Color) { return (Color >> 8) & 0xFF; }
inline constexpr unsigned SkColorGetB(SkColor Color) { return Color & 0xFF; }
inline constexpr SkColor SkColorSetA(SkColor Color, unsigned A) {
  return (Color & 0x00FFFFFF) | (A & 0xFF) << 24;
}

constexpr SkColor SK_ColorTRANSPARENT = 0x00000000;
constexpr SkColor SK_ColorBLACK = 0xFF000000;
constexpr SkColor SK_ColorWHITE = 0xFFFFFFFF;
constexpr SkColor SK_ColorRED = 0xFFFF0000;
constexpr SkColor SK_ColorGREEN = 0xFF00FF00;
constexpr SkColor SK_ColorBLUE = 0xFF0000FF;

// Multiplies two 8-bit values as fractions of 255, rounded.
inline constexpr unsigned SkMulDiv255Round(unsigned A, unsigned B) {
  unsigned Product = A * B + 128;
  return (Product + (Product >> 8)) >> 8;
}

inline constexpr SkPMColor SkPackARGB32(unsigned A, unsigned R, unsigned G, unsigned B) {
  return A << 24 | R << 16 | G << 8 | B;
}

inline constexpr SkPMColor SkPreMultiplyARGB(unsigned A, unsigned R, unsigned G, unsigned B) {
  return SkPackARGB32(A, SkMulDiv255Round(R, A), SkMulDiv255Round(G, A), SkMulDiv255Round(B, A));
}

inline constexpr SkPMColor SkPreMultiplyColor(SkColor Color) {
  return SkPreMultiplyARGB(SkColorGetA(Color), SkColorGetR(Color), SkColorGetG(Color),
                           SkColorGetB(Color));
}

// Back from premultiplied to plain colour, rounded to the nearest value.
SkColor SkUnPreMultiply(SkPMColor Color);

/**
  Base of the shared, immutable drawing objects (typefaces, effects, streams, pixel stores).
  Objects are made in pool (PoolNew) with a count of 1; the last unref runs the destructor and
  returns the memory to the pool.
**/
class SkRefCnt {
 public:
  SkRefCnt() = default;
  SkRefCnt(const SkRefCnt &) = delete;
  SkRefCnt &operator=(const SkRefCnt &) = delete;
  virtual ~SkRefCnt() = default;

  int32_t getRefCnt() const { return fRefCnt; }
  void ref() const {
    SkASSERT(fRefCnt > 0);
    fRefCnt++;
  }
  void unref() const {
    SkASSERT(fRefCnt > 0);
    if (--fRefCnt == 0) {
      SkRefCnt *Self = const_cast<SkRefCnt *>(this);
      Self->~SkRefCnt();
      FreePool(Self);
    }
  }

 private:
  mutable int32_t fRefCnt = 1;
};

template <typename T>
inline T *SkSafeRef(T *Object) {
  if (Object != nullptr) Object->ref();
  return Object;
}
template <typename T>
inline void SkSafeUnref(T *Object) {
  if (Object != nullptr) Object->unref();
}
// Stores a new reference in a field: refs the new object, unrefs the old one.
template <typename T>
inline T *SkRefCnt_SafeAssign(T *&Field, T *Object) {
  SkSafeRef(Object);
  SkSafeUnref(Field);
  Field = Object;
  return Object;
}

// Holds one reference for a scope.
template <typename T>
class SkAutoTUnref {
 public:
  explicit SkAutoTUnref(T *Object = nullptr) : fObject(Object) {}
  ~SkAutoTUnref() { SkSafeUnref(fObject); }
  SkAutoTUnref(const SkAutoTUnref &) = delete;
  SkAutoTUnref &operator=(const SkAutoTUnref &) = delete;
  T *get() const { return fObject; }
  T *operator->() const { return fObject; }
  void reset(T *Object) {
    SkSafeUnref(fObject);
    fObject = Object;
  }
  T *detach() {
    T *Object = fObject;
    fObject = nullptr;
    return Object;
  }

 private:
  T *fObject;
};
