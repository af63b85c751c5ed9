// A small INI document: sections of name=value lines, kept in file order. Section and value
// names compare without regard to case, as registry keys and values do. Values are taken as the
// bytes after the first '=' (leading blanks dropped), so they need no quoting as long as they
// hold no line breaks. Internal to the settings library.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IniFile {
 public:
  enum class Load { Ok, Missing, Failed };

  // Reads a file; Missing when there is none, Failed when it cannot be read or is absurdly big.
  Load Read(const std::string& path);
  void Parse(const std::string& text);
  std::string Serialize() const;

  bool HasSection(const std::string& section) const;
  const std::string* Get(const std::string& section, const std::string& name) const;
  void Set(const std::string& section, const std::string& name, const std::string& value);

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
  };
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;
  std::vector<Section> sections_;
};

// Replaces path with text: written to a private temporary file beside it, flushed to disk and
// renamed over it, so the old file stays whole unless the new one was written completely.
bool ReplaceFileContents(const std::string& path, const std::string& text, unsigned mode);

// Whether the bytes are well-formed UTF-8 (by their lead and continuation bytes).
bool IsUtf8(const std::string& s);
