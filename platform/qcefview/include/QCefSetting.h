/*
 * A plain value holder whose defaults are a rate of 30 and white. QCefView copies it at
 * construction, so later changes to the caller's object do not reach the view.
 */
#pragma once

#include <QColor>

#if defined(QCEFVIEW_LIBRARY)
#  define QCEFVIEW_EXPORT __attribute__((visibility("default")))
#else
#  define QCEFVIEW_EXPORT __attribute__((visibility("default")))
#endif

// Settings of a browser view, given at construction.
class QCEFVIEW_EXPORT QCefSetting {
 public:
  void setWindowlessFrameRate(int rate) { m_frameRate = rate; }
  int windowlessFrameRate() const { return m_frameRate; }
  void setBackgroundColor(const QColor& color) { m_background = color; }
  QColor backgroundColor() const { return m_background; }

 private:
  int m_frameRate = 30;
  QColor m_background = Qt::white;
};
