#include "lists/list_file.h"

bool ExistingListFileDamaged(const char* path, const std::function<bool(CArchive& archive)>& parses) {
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return file.NotRegular();
  if (file.GetLength() == 0) return false;
  CArchive archive(&file, CArchive::load);
  return !parses(archive);
}
