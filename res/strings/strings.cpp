/*
 * Looks texts up by id, scanning a constant table from the front, so a duplicate id yields its
 * first entry.
 */
#include "res/strings/strings.h"

namespace {

struct Entry {
  UINT id;
  const char* text;
};

const Entry kStrings[] = {
    {101, "Vuro II Viewer Information (&A)..."},
};

}  // namespace

const char* FindResourceString(UINT id) {
  for (const Entry& e : kStrings)
    if (e.id == id) return e.text;
  return nullptr;
}
