// Feeds arbitrary bytes to the settings value decoder, as each kind of reader asks for it, and to
// the settings document. What decodes stays within its bounds and survives the writer's form
// unchanged for every reader; a document survives its own rewrite. The first input byte picks the
// reader's type; the rest is the stored value (and, as a whole, a settings file).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/settings/ini_file.h"
#include "platform/settings/value_form.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr DWORD kReaders[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_NONE};

void DecodesSoundly(const std::string& stored, DWORD expected) {
  DWORD type = 0;
  std::string bytes;
  if (!DecodeValue(stored, expected, type, bytes)) return;
  Check(bytes.size() <= kMaxValueBytes);
  if (type == REG_DWORD && stored.rfind("dword:", 0) == 0) Check(bytes.size() == 4);

  const std::string form = EncodeValue(type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
  Check(form.find('\n') == std::string::npos && form.find('\r') == std::string::npos &&
        form.find('\0') == std::string::npos);
  for (DWORD reader : kReaders) {
    DWORD again = 0;
    std::string back;
    Check(DecodeValue(form, reader, again, back));
    Check(again == type && back == bytes);
  }
}

void NumbersSoundly(const std::string& text) {
  uint32_t v = 0;
  if (!ParseDecimal32(text, v)) return;
  uint32_t again = 0;
  Check(ParseDecimal32(std::to_string(v), again) && again == v);
}

void DocumentSurvivesItsRewrite(const std::string& text) {
  IniFile first;
  first.Parse(text);
  const std::string written = first.Serialize();
  IniFile second;
  const bool complete = second.Parse(written);
  Check(complete || written.find('\0') != std::string::npos);
  Check(second.Serialize() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DWORD reader = kReaders[data[0] % 4];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  DecodesSoundly(rest, reader);
  NumbersSoundly(rest);
  DocumentSurvivesItsRewrite(rest);
  return 0;
}
