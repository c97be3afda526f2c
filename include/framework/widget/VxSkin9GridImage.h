#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include "framework/vxCommonGlobal.h"

class QPainter;

// An image cut into nine pieces (corners, edges, centre) that is stretched around a rectangle:
// corners are copied as they are, edges stretched, the centre left out. It also makes the drop
// shadow image of the frameless windows.
class VXCOMMON_EXPORT VxSkin9GridImage {
 public:
  VxSkin9GridImage();
  VxSkin9GridImage(const VxSkin9GridImage& other);
  VxSkin9GridImage(VxSkin9GridImage&& other) noexcept;
  VxSkin9GridImage& operator=(const VxSkin9GridImage& other);
  VxSkin9GridImage& operator=(VxSkin9GridImage&& other) noexcept;
  ~VxSkin9GridImage();

  // A square shadow image of 2 x (shadowWidth + 5) pixels: transparent black growing darker
  // towards the middle over shadowWidth pixels on each side, an opaque black centre, and
  // borderWidth opaque lines around the centre (blue when coloured, else grey).
  QImage VxMakeShadowImage(int shadowWidth, bool coloured, int borderWidth) const;
  // The shadow's alpha at a distance from the outer edge, for the given factor.
  quint8 QyMakeAlpha(int distance, double factor, int shadowWidth) const;

  // Splits rect at splitPoint (relative to its top-left) into nine rectangles written to out in
  // row order (top-left, top, top-right, left, centre, right, bottom-left, bottom, bottom-right).
  // The first column and row are splitPoint + 1 wide; the last ones end one beyond the
  // rectangle's right and bottom. False, writing nothing, unless 0 < splitPoint < size / 2.
  // count is not consulted: nine rectangles are always written.
  static bool splitRect(const QRect& rect, QPoint splitPoint, QRect* out, int count);

  // Takes the image and splits its rectangle at splitPoint into the nine source pieces.
  bool setImage(const QImage& image, QPoint splitPoint);
  // Paints the eight border pieces (not the centre) stretched into target, split at the size of
  // the top-left piece. Nothing when target is too small for that split.
  void drawBorder(QPainter* painter, QRect target) const;

 protected:
  bool clear();

 private:
  static constexpr int kPieces = 9;
  QImage m_image;
  QRect m_rects[kPieces];
};
