/*
 * Stands between what the operator enters for a site and the fields of its record. Port texts
 * become numbers here, and an entry is tested in layers: storing it requires that it is
 * acceptable, which in turn requires that its texts fit. A record is therefore changed only by an
 * entry that passed all the tests.
 */
#include "panels/address_book/site_check.h"

#include <cctype>

// Blanks may surround the digits, but nothing else may: " 80 " gives 80, while "80a" and "-1" are
// NotANumber. *value is written only on Ok, and 0 is Ok here.
PortText ParsePortText(const char* text, UINT* value) {
  const char* p = text ? text : "";
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return PortText::NotANumber;
  unsigned long long v = 0;
  bool big = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + unsigned(*p - '0');
    if (v > kPortMax) {
      big = true;
      v = kPortMax + 1;  // stays small however many digits follow
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  // Judged before the size, so a huge number followed by letters is NotANumber, not OutOfRange.
  if (*p) return PortText::NotANumber;
  if (big) return PortText::OutOfRange;
  *value = UINT(v);
  return PortText::Ok;
}

namespace {

bool Fits(const CString& text, int max) { return text.GetLength() <= max && text.Find('\0') < 0; }

}  // namespace

bool SiteEntryFits(const SiteEntry& e) {
  return Fits(e.name, kSiteTextMax) && Fits(e.address, kSiteTextMax) && Fits(e.userId, kLoginTextMax) &&
         Fits(e.password, kLoginTextMax);
}

bool SiteEntryAcceptable(const SiteEntry& e) {
  if (!SiteEntryFits(e) || e.name.IsEmpty() || e.address.IsEmpty() || e.userId.IsEmpty() || e.password.IsEmpty())
    return false;
  const UINT ports[4] = {e.controlPort, e.videoPort, e.audioTransmitPort, e.audioReceivePort};
  for (UINT p : ports)
    if (p > kPortMax) return false;
  // With dynamic DNS a port may be 0; without it all four must be set. The upper limit holds
  // either way.
  if (e.dynamicDns) return true;
  for (UINT p : ports)
    if (p == 0) return false;
  return true;
}

bool StoreSiteEntry(const SiteEntry& e, SiteRecord* r) {
  if (!SiteEntryAcceptable(e)) return false;
  // Filled in as a copy, so if one of the texts is refused halfway, *r keeps all its old values.
  SiteRecord s = *r;
  if (!SetTextField(s.siteName, e.name.str()) || !SetTextField(s.address, e.address.str()) ||
      !SetTextField(s.userId, e.userId.str()) || !SetTextField(s.password, e.password.str()))
    return false;
  s.controlPort = WORD(e.controlPort);
  s.videoPort = WORD(e.videoPort);
  s.audioTransmitPort = WORD(e.audioTransmitPort);
  s.audioReceivePort = WORD(e.audioReceivePort);
  s.dynamicDns = e.dynamicDns ? 1 : 0;
  // The entry's password is the operator's: a stored one that could not be read gives way to it.
  s.unreadablePassword.clear();
  *r = s;
  return true;
}

SiteEntry SiteEntryOf(const SiteRecord& r) {
  SiteEntry e;
  e.name = CString(FieldText(r.siteName));
  e.address = CString(FieldText(r.address));
  e.dynamicDns = r.dynamicDns ? TRUE : FALSE;
  e.controlPort = r.controlPort;
  e.videoPort = r.videoPort;
  e.audioTransmitPort = r.audioTransmitPort;
  e.audioReceivePort = r.audioReceivePort;
  e.userId = CString(FieldText(r.userId));
  e.password = CString(FieldText(r.password));
  return e;
}
