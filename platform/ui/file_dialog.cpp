/*
 * Runs two modal choosers, one for the name of a file to save and one for a folder, and hands the
 * choice back as local 8-bit text. Both return false at once while modal loops are refused, and
 * both write *path just before returning true, so the caller's earlier value survives a cancel.
 * The dialog's parent is the top-level window around the owner's widget, or none without an owner.
 */
#include "platform/ui/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QWidget>

#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

bool RunSaveFileDialog(CWnd* owner, const char* filter, const char* pattern, CString* path) {
  if (ModalLoopsRefused()) return false;
  QWidget* parent = owner && owner->Widget() ? owner->Widget()->window() : nullptr;
  QFileDialog dlg(parent);
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // The operator's choice of name is kept as typed: no suffix is added here.
  QString label = QString::fromLocal8Bit(filter);
  // Qt reads the wildcards from the brackets, so a label without them gets the pattern: "Bitmaps"
  // with "*.BMP" becomes "Bitmaps (*.BMP)".
  if (!label.contains('(')) label += QString(" (%1)").arg(QString::fromLocal8Bit(pattern));
  dlg.setNameFilter(label);
  dlg.selectFile(QString());
  if (dlg.exec() != QDialog::Accepted) return false;
  QStringList files = dlg.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return false;
  *path = files.first().toLocal8Bit().toStdString();
  return true;
}

bool RunFolderDialog(CWnd* owner, const char* title, const char* start, CString* path) {
  if (ModalLoopsRefused()) return false;
  QWidget* parent = owner && owner->Widget() ? owner->Widget()->window() : nullptr;
  QString from = QString::fromLocal8Bit(start ? start : "");
  if (from.isEmpty() || !QDir(from).exists()) from = QDir::homePath();
  // The toolkit's own dialog: the same on every desktop, and without a window manager.
  const QString chosen = QFileDialog::getExistingDirectory(
      parent, QString::fromLocal8Bit(title ? title : ""), from,
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return false;
  *path = QDir::cleanPath(chosen).toLocal8Bit().toStdString();
  return true;
}
