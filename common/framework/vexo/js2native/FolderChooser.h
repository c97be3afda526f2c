#pragma once

#include <QString>
#include <functional>

#include "framework/vxCommonGlobal.h"

class QWidget;

// The modal folder chooser that pages open through the utility module. One is open at a time.
class VXCOMMON_EXPORT FolderChooser {
 public:
  // (parent, caption, starting folder) -> the chosen folder, or the empty text when cancelled.
  using Chooser = std::function<QString(QWidget* parent, const QString& caption, const QString& folder)>;

  // Shows the chooser and puts the choice into chosen; false, with nothing shown, while another
  // chooser is still open.
  static bool choose(QWidget* parent, const QString& caption, const QString& folder, QString& chosen);
  // Puts another chooser in place of the folder dialog (tests); an empty one restores the dialog.
  static void setChooser(Chooser chooser);

 private:
  FolderChooser() = delete;
};
