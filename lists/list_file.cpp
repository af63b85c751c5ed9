/*
 * Checks a list file's type and size before parsing; loading and the test for a damaged existing
 * file share these checks.
 */
#include "lists/list_file.h"

#include <cstring>

ListFileOpen OpenListFile(const char* path, uint64_t maxBytes, CFile* file) {
  if (!file->Open(path, CFile::modeRead)) return file->NotRegular() ? ListFileOpen::Damaged : ListFileOpen::Absent;
  const uint64_t length = file->GetLength();
  if (length == 0) return ListFileOpen::Absent;
  // A file of exactly maxBytes is accepted; a larger one is closed again, so Damaged leaves
  // nothing open.
  if (length > maxBytes) {
    file->Close();
    return ListFileOpen::Damaged;
  }
  return ListFileOpen::Opened;
}

std::string FileErrorText(int error) {
  if (error == 0) return "unknown error";
  const char* text = std::strerror(error);
  return text ? text : "error " + std::to_string(error);
}

bool ExistingListFileDamaged(const char* path, uint64_t maxBytes,
                             const std::function<bool(CArchive& archive)>& parses) {
  CFile file;
  switch (OpenListFile(path, maxBytes, &file)) {
    case ListFileOpen::Absent: return false;
    case ListFileOpen::Damaged: return true;
    case ListFileOpen::Opened: break;
  }
  // Absent or empty files returned above, so parses has at least one byte to read.
  CArchive archive(&file, CArchive::load);
  return !parses(archive);
}
