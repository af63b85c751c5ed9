#include "res/bitmaps.h"

#include <QFile>
#include <QString>
#include <mutex>

// The resources live in a static library; naming their initialiser keeps them linked in.
// It must be called from the global namespace.
static void RegisterBitmaps() { Q_INIT_RESOURCE(vuro_bitmaps); }

namespace {

void EnsureBitmapsRegistered() {
  static std::once_flag once;
  std::call_once(once, RegisterBitmaps);
}

QString BitmapPath(int id) { return QStringLiteral(":/vuro/bitmaps/%1.png").arg(id); }

}  // namespace

bool HasResourceBitmap(int id) {
  if (id <= 0) return false;
  EnsureBitmapsRegistered();
  return QFile::exists(BitmapPath(id));
}

QImage LoadResourceBitmap(int id) {
  if (!HasResourceBitmap(id)) return QImage();
  QImage img(BitmapPath(id));
  if (img.isNull()) return img;
  return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
