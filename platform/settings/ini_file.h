// A small INI document: sections of name=value lines, kept in file order. Section and value
// names compare without regard to case, as registry keys and values do. Values are taken as the
// bytes after the first '=' (leading blanks dropped), so they need no quoting as long as they
// hold no line breaks. Internal to the settings library.
//
// A text is complete when every line is blank, a comment (';' or '#'), a section header or a
// name=value line inside a section, and it holds no zero byte: then writing the document back
// loses nothing but comments, blank lines and the earlier values of a name given twice (the last
// counts, as a line added by hand to change a value means). Anything else is kept in the document
// as far as it can be understood, and Complete() tells.
#pragma once

#include <string>
#include <utility>
#include <vector>

class IniFile {
 public:
  enum class Load { Ok, Missing, Failed, NotAFile };

  // Reads a file; Missing when there is none, Failed when it cannot be read, is absurdly big or
  // is a folder, NotAFile when a FIFO, a device or a socket has its name (refused at once: it is
  // never waited on).
  Load Read(const std::string& path);
  // Returns Complete().
  bool Parse(const std::string& text);
  std::string Serialize() const;
  // Whether the text last parsed was wholly in the document's form (above).
  bool Complete() const { return complete_; }

  bool HasSection(const std::string& section) const;
  const std::string* Get(const std::string& section, const std::string& name) const;
  // Every value the text gave the name, in file order (the last is Get's); the earlier ones are
  // never written back.
  std::vector<std::string> GetAll(const std::string& section, const std::string& name) const;
  void Set(const std::string& section, const std::string& name, const std::string& value);

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::pair<std::string, std::string>> overridden;  // earlier values of names given twice
  };
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;
  std::vector<Section> sections_;
  bool complete_ = true;
};

// Replaces path with text: written to a private temporary file beside it (named
// kTemporaryPrefix and six more characters), flushed to disk and renamed over it, so the old file
// stays whole unless the new one was written completely. On failure the temporary file is gone
// and errno tells why.
bool ReplaceFileContents(const std::string& path, const std::string& text, unsigned mode);
inline constexpr char kTemporaryPrefix[] = ".settings.";
