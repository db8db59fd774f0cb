// Paths: contours of lines and curves, filled by the non-zero winding rule or the even-odd rule.
#pragma once

#include "gui/gfx/SkRect.h"

class SkPath {
 public:
  enum Verb : uint8_t { kMove_Verb, kLine_Verb, kQuad_Verb, kCubic_Verb, kClose_Verb };
  enum FillType { kWinding_FillType, kEvenOdd_FillType };
  enum Direction { kCW_Direction, kCCW_Direction };

  SkPath() = default;
  SkPath(const SkPath &) = delete;
  SkPath &operator=(const SkPath &) = delete;
  SkPath(SkPath &&Other);
  ~SkPath();

  // Empties the path; its memory is freed.
  void reset();
  FillType getFillType() const { return fFillType; }
  void setFillType(FillType Type) { fFillType = Type; }
  bool isEmpty() const { return fVerbCount == 0; }
  // True when some point could not be stored for lack of memory: such a path draws nothing.
  bool allocFailed() const { return fFailed; }
  int countVerbs() const { return static_cast<int>(fVerbCount); }
  int countPoints() const { return static_cast<int>(fPointCount); }
  const Verb *verbs() const { return fVerbs; }
  const SkPoint *points() const { return fPoints; }
  // Bounds of all points (control points included); empty for an empty path.
  SkRect getBounds() const;
  // True when every point is a finite number.
  bool isFinite() const;

  void moveTo(SkScalar X, SkScalar Y);
  void lineTo(SkScalar X, SkScalar Y);
  void quadTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2);
  void cubicTo(SkScalar X1, SkScalar Y1, SkScalar X2, SkScalar Y2, SkScalar X3, SkScalar Y3);
  void close();

  void addRect(const SkRect &Rect, Direction Dir = kCW_Direction);
  void addRoundRect(const SkRect &Rect, SkScalar Rx, SkScalar Ry, Direction Dir = kCW_Direction);
  void addOval(const SkRect &Oval, Direction Dir = kCW_Direction);
  void addCircle(SkScalar X, SkScalar Y, SkScalar Radius, Direction Dir = kCW_Direction);

 private:
  void add(Verb NewVerb, const SkPoint *NewPoints, uint32_t Count);
  void injectMoveIfNeeded();

  Verb *fVerbs = nullptr;
  SkPoint *fPoints = nullptr;
  uint32_t fVerbCount = 0, fVerbCapacity = 0;
  uint32_t fPointCount = 0, fPointCapacity = 0;
  int32_t fLastMove = -1;  // Point index of the open contour's start, -1 when none is open.
  SkPoint fContourStart = {0, 0};  // Where a segment after a close starts.
  FillType fFillType = kWinding_FillType;
  bool fFailed = false;
};
