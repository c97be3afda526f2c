/*
 * Paints a soft shadow frame around a rectangle from one small bitmap cut into nine pieces.
 * VxMakeShadowImage builds such a bitmap pixel by pixel, with its alpha taken from QyMakeAlpha.
 * setImage stores a bitmap and has splitRect cut it into m_rects; drawBorder then cuts the target
 * at the same split point and draws piece onto piece, so corners keep their size and edges
 * stretch. setImage has to succeed before drawBorder, which reads both m_image and m_rects.
 */
#include "framework/widget/VxSkin9GridImage.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kCentre = 4;
// The shadow's shape: the alpha factor, and how far the image reaches beyond the shadow width.
constexpr double kShadowFactor = 4.0;
constexpr double kEdgeBoost = 1.2;
constexpr int kImageExtra = 5;
constexpr int kCornerExtra = 3;
const QColor kColouredBorder(68, 138, 255);
const QColor kPlainBorder(165, 165, 165);

}  // namespace

VxSkin9GridImage::VxSkin9GridImage() = default;
VxSkin9GridImage::VxSkin9GridImage(const VxSkin9GridImage& other) = default;
VxSkin9GridImage::VxSkin9GridImage(VxSkin9GridImage&& other) noexcept = default;
VxSkin9GridImage& VxSkin9GridImage::operator=(const VxSkin9GridImage& other) = default;
VxSkin9GridImage& VxSkin9GridImage::operator=(VxSkin9GridImage&& other) noexcept = default;
VxSkin9GridImage::~VxSkin9GridImage() = default;

// Alpha rises from 0 at the outer rim, flat at first and steeper further in. With shadowWidth 10
// and factor 4, distance 5 gives 0.29 * 5 * 4 = 5.85, stored as 5; distance 10 takes the boosted
// factor 4.8 and gives 47.
quint8 VxSkin9GridImage::QyMakeAlpha(int distance, double factor, int shadowWidth) const {
  // Without a width there is no shadow to ramp over (and nothing to divide by).
  if (shadowWidth < 1) return 0;
  const double f = distance == shadowWidth ? factor * kEdgeBoost : factor;
  // 3.14, not pi: the ramp's shape as the windows have always drawn it.
  const double value =
      std::fabs((1.0 - std::cos(static_cast<double>(distance) / shadowWidth * 3.14 * 0.5)) * distance * f);
  // The fraction is dropped and the low 8 bits are kept, so a result above 255 wraps.
  return static_cast<quint8>(static_cast<long long>(value) & 0xff);
}

QImage VxSkin9GridImage::VxMakeShadowImage(int shadowWidth, bool coloured, int borderWidth) const {
  const int s = shadowWidth;
  // For s = 10 the side is 30: ten shadow pixels on either side of a middle that spans 10..19.
  const int n = 2 * (s + kImageExtra);
  QImage image(n, n, QImage::Format_ARGB32);
  image.fill(Qt::black);
  auto put = [&](int x, int y, int distance) {
    image.setPixelColor(x, y, QColor(0, 0, 0, QyMakeAlpha(distance, kShadowFactor, s)));
  };

  for (int y = s; y <= n - s - 1; ++y) {
    for (int x = 0; x <= s - 1; ++x) put(x, y, x);
    for (int x = n - s - 1; x <= n - 1; ++x) put(x, y, n - x);
  }
  for (int x = s; x <= n - s - 1; ++x) {
    for (int y = 0; y <= s - 1; ++y) put(x, y, y);
    for (int y = n - s - 1; y <= n - 1; ++y) put(x, y, n - y);
  }

  // Corners: the distance from a point R pixels diagonally inside each corner.
  const int r = s + kCornerExtra;
  // Corners overwrite the ends of the edge bands, since r exceeds s. With s = 10, r is 13: pixel
  // (0, 0) lies 18 from (13, 13), is capped at 13 and gets distance 0, while (12, 12) lies 1 away
  // and gets distance 12.
  auto corner = [&](int x0, int y0, bool fromLeft, bool fromTop) {
    for (int x = x0; x < x0 + r; ++x) {
      for (int y = y0; y < y0 + r; ++y) {
        const int dx = fromLeft ? r - x : x - (n - r);
        const int dy = fromTop ? r - y : y - (n - r);
        const int dist = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        put(x, y, r - std::min(dist, r));
      }
    }
  };
  corner(0, 0, true, true);
  corner(n - r, 0, false, true);
  corner(0, n - r, true, false);
  corner(n - r, n - r, false, false);

  // The line comes last because the corner squares cover some of its pixels. It grows outwards:
  // with s = 10 and n = 30 the first ring lies on columns and rows 9 and 20. borderWidth must not
  // exceed s, or s - k turns negative.
  if (borderWidth > 0) {
    const QColor line = coloured ? kColouredBorder : kPlainBorder;
    for (int k = 1; k <= borderWidth; ++k) {
      for (int y = s - 1; y <= n - s; ++y) image.setPixelColor(s - k, y, line);
    }
    for (int k = 1; k <= borderWidth; ++k) {
      for (int y = s - 1; y <= n - s; ++y) image.setPixelColor(n - s + k - 1, y, line);
    }
    for (int k = 1; k <= borderWidth; ++k) {
      for (int x = s; x <= n - s - 1; ++x) image.setPixelColor(x, s - k, line);
    }
    for (int k = 1; k <= borderWidth; ++k) {
      for (int x = s; x <= n - s - 1; ++x) image.setPixelColor(x, n - s + k - 1, line);
    }
  }
  return image;
}

bool VxSkin9GridImage::splitRect(const QRect& rect, QPoint splitPoint, QRect* out, int /*count*/) {
  const int l = rect.left();
  const int t = rect.top();
  const int w = rect.width();
  const int h = rect.height();
  const int px = splitPoint.x();
  const int py = splitPoint.y();
  // A refused split leaves out unwritten. For w = 30, px may be 1 to 14.
  if (!out || px <= 0 || py <= 0 || px >= w / 2 || py >= h / 2) return false;

  // Both ends are inclusive: with l = 0, w = 30 and px = 10 the first column is 0..10 and the
  // second 11..20. For a rectangle at (0, 0) the first piece therefore ends exactly on the split
  // point, which is how drawBorder gets it back.
  const int columns[3][2] = {{l, l + px}, {l + px + 1, l + w - px}, {l + w - px + 1, l + w}};
  const int rows[3][2] = {{t, t + py}, {t + py + 1, t + h - py}, {t + h - py + 1, t + h}};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      out[row * 3 + column] = QRect(QPoint(columns[column][0], rows[row][0]), QPoint(columns[column][1], rows[row][1]));
    }
  }
  return true;
}

// On a refused split the result is false, yet the new image stays stored and m_rects keeps its
// former contents.
bool VxSkin9GridImage::setImage(const QImage& image, QPoint splitPoint) {
  clear();
  m_image = image;
  return splitRect(QRect(0, 0, m_image.width(), m_image.height()), splitPoint, m_rects, kPieces);
}

bool VxSkin9GridImage::clear() {
  if (!m_image.isNull()) m_image = QImage();
  return true;
}

void VxSkin9GridImage::drawBorder(QPainter* painter, QRect target) const {
  if (!painter) return;
  QRect targets[kPieces];
  splitRect(target, m_rects[0].bottomRight(), targets, kPieces);
  for (int i = 0; i < kPieces; ++i) {
    // Leaving out the middle piece keeps what is already painted inside the frame.
    if (i == kCentre) continue;
    painter->drawImage(targets[i], m_image, m_rects[i]);
  }
}
