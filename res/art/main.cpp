// Draws every bitmap of the viewer into <out-dir>/<id>.png and writes <out-dir>/bitmaps.qrc for
// them. With --manifest <file> it also writes the table of what each bitmap is; with
// --icons <dir> <name> it draws the application icon for the desktop's icon theme as
// <dir>/hicolor/<n>x<n>/apps/<name>.png.
// Run with QT_QPA_PLATFORM=offscreen; the output depends only on this code and the fonts.

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "res/art/canvas.h"
#include "res/art/catalogue.h"
#include "res/art/pictures.h"

namespace {

bool WriteText(const QString& path, const QString& text) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(text.toUtf8());
  return f.commit();
}

QString Manifest(const std::vector<art::Bitmap>& items) {
  QString out;
  QTextStream s(&out);
  s << "# Bitmaps\n\n"
    << "Drawn by the generator in this folder at build time and embedded in `vuro_res`; load one with\n"
    << "`LoadResourceBitmap(id)`. Regenerate this table with `vuro_art <dir> --manifest bitmaps.md`.\n\n"
    << "Rules: pure white (0xFFFFFF) appears only where a shaped window must be see-through (the skin's\n"
    << "corners, the tab headers' corners); the slider parts are see-through in the colour of their\n"
    << "top-left pixel; the 16x16 and 32x32 icons carry alpha; every button is drawn over the pixels it\n"
    << "covers, so it sits seamlessly on the skin or panel.\n";
  QString section;
  for (const art::Bitmap& b : items) {
    if (b.section != section) {
      section = b.section;
      s << "\n## " << section << "\n\n| id | size | picture | use |\n|---|---|---|---|\n";
    }
    s << "| " << b.id << " | " << b.image.width() << "x" << b.image.height() << " | " << b.picture << " | " << b.use
      << " |\n";
  }
  return out;
}

bool WriteImage(const QString& path, const QImage& image) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "PNG") || !f.commit()) {
    std::fprintf(stderr, "vuro_art: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The sizes a desktop looks for in the hicolor theme, 48 x 48 being the one every desktop uses.
bool WriteThemeIcons(const QString& dir, const QString& name) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    if (!QDir().mkpath(folder) || !WriteImage(QStringLiteral("%1/%2.png").arg(folder, name), art::ApplicationIcon(size)))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: vuro_art <out-dir> [--manifest <file>] [--icons <dir> <name>]\n");
    return 2;
  }
  // Another font in place of these would change every label: refuse rather than draw differently.
  for (const char* family : {"Liberation Sans"}) {
    const QFontInfo info(art::Font(12, QFont::Normal, 0, family));
    if (info.family() != QString::fromLatin1(family)) {
      std::fprintf(stderr, "vuro_art: font \"%s\" not found (got \"%s\"); install fonts-liberation\n", family,
                   qPrintable(info.family()));
      return 1;
    }
  }
  const QString outDir = args[1];
  QString manifestPath, iconDir, iconName;
  for (int i = 2; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--manifest")) manifestPath = args[i + 1];
    if (args[i] == QLatin1String("--icons") && i + 2 < args.size()) {
      iconDir = args[i + 1];
      iconName = args[i + 2];
    }
  }
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "vuro_art: cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  std::vector<art::Bitmap> items = art::BuildCatalogue();
  std::vector<int> ids;
  for (const art::Bitmap& b : items) {
    if (!WriteImage(QDir(outDir).filePath(QStringLiteral("%1.png").arg(b.id)), b.image)) return 1;
    ids.push_back(b.id);
  }
  std::sort(ids.begin(), ids.end());

  QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/vuro/bitmaps\">\n");
  for (int id : ids) qrc += QStringLiteral("    <file>%1.png</file>\n").arg(id);
  qrc += QStringLiteral("  </qresource>\n</RCC>\n");
  if (!WriteText(QDir(outDir).filePath(QStringLiteral("bitmaps.qrc")), qrc)) {
    std::fprintf(stderr, "vuro_art: cannot write the resource list\n");
    return 1;
  }
  if (!iconDir.isEmpty() && !WriteThemeIcons(iconDir, iconName)) return 1;
  if (!manifestPath.isEmpty() && !WriteText(manifestPath, Manifest(items))) {
    std::fprintf(stderr, "vuro_art: cannot write %s\n", qPrintable(manifestPath));
    return 1;
  }
  return 0;
}
