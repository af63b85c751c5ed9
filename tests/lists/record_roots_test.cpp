#include <gtest/gtest.h>

#include "lists/record_roots.h"

namespace {

TEST(RecordRoots, OfTheFolderSetting) {
  // Drive C is a folder here, D has a trailing slash, the others are no drives.
  auto drives = [](char letter) -> std::string {
    if (letter == 'C') return "/home/op";
    if (letter == 'D') return "/mnt/d/";
    if (letter == 'E') return "/mnt/e";
    return "";
  };
  using V = std::vector<std::string>;
  struct Case {
    const char* folder;
    V roots;
  } cases[] = {
      {"/home/op/Record", {"/home/op/Record"}},
      {"  /srv/Rec Ord \t", {"/srv/Rec Ord"}},  // trimmed, case and inner blanks kept
      {"HDD:C,D", {"/home/op/Record", "/mnt/d/Record"}},
      {"hdd:d,e", {"/mnt/d/Record", "/mnt/e/Record"}},
      {"hdd: d , e", {"/mnt/e/Record"}},  // a letter counts only right before a comma or at the end
      {"HDD:C,X,D", {"/home/op/Record", "/mnt/d/Record"}},  // X is no drive here
      {"HDD:", {}},
      {"HDD", {}},
      {"HDDC", {}},
      {"HDD;C", {}},
      {"Record", {}},  // a bare name
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordRootsOfFolderSetting(c.folder, drives), c.roots) << c.folder;
  EXPECT_EQ(RecordRootsOfFolderSetting("HDD:C", nullptr), V{});
}

}  // namespace
