#include "vexo/js2native/FolderChooser.h"

#include <QFileDialog>

namespace {

FolderChooser::Chooser& replacement() {
  static FolderChooser::Chooser chooser;
  return chooser;
}

bool& chooserOpen() {
  static bool open = false;
  return open;
}

QString folderDialog(QWidget* parent, const QString& caption, const QString& folder) {
  return QFileDialog::getExistingDirectory(parent, caption, folder,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

}  // namespace

bool FolderChooser::choose(QWidget* parent, const QString& caption, const QString& folder, QString& chosen) {
  // The dialog runs its own event loop, in which a page may ask again.
  if (chooserOpen()) return false;
  chooserOpen() = true;
  const Chooser chooser = replacement() ? replacement() : Chooser(&folderDialog);
  chosen = chooser(parent, caption, folder);
  chooserOpen() = false;
  return true;
}

void FolderChooser::setChooser(Chooser chooser) { replacement() = std::move(chooser); }
