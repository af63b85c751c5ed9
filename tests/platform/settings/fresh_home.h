// Gives each test its own config and data folders, so every test starts without settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <stdlib.h>

// Makes a new temporary folder before each test and points XDG_CONFIG_HOME and XDG_DATA_HOME at
// names below it, without creating those two folders.
class FreshHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VURO_TEST_ROOT");
    std::string tmpl = std::string(root ? root : "/tmp") + "/home.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    UseConfig(root_ + "/config");
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  void UseConfig(const std::string& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
  // A file that cannot be opened reads as empty text.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Replaces the whole file; its folder must already exist.
  static void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string root_;
};
