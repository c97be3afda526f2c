#include "vexo/js2native/FolderChooser.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace {

FolderChooser::Chooser& replacement() {
  static FolderChooser::Chooser chooser;
  return chooser;
}

bool& chooserOpen() {
  static bool open = false;
  return open;
}

// The dialog lives on the heap under a guard: a parent deleted while it runs takes the dialog with
// it, and the choice is then empty.
QString folderDialog(QWidget* parent, const QString& caption, const QString& folder) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, folder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  const int code = dialog->exec();
  if (!dialog) return QString();
  const QStringList chosen = code == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  delete dialog;
  return chosen.value(0);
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
