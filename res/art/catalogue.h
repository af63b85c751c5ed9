// Every bitmap the program loads, by resource id, with a line on what it shows and who uses it.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace art {

struct Bitmap {
  int id;
  QImage image;
  QString section;  // heading in the manifest
  QString picture;  // what it shows
  QString use;      // who shows it, and when
};

std::vector<Bitmap> BuildCatalogue();

}  // namespace art
