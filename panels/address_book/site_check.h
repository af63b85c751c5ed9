// What the site dialog holds and the check it and the server manager's tree apply to it, apart
// from any window, so both use one rule.
#pragma once

#include "lists/address_book.h"
#include "platform/core/cstring.h"

// The values of the site dialog's controls.
struct SiteEntry {
  CString name;
  CString address;  // dotted IPv4 or host name, or the dynamic-DNS identifier
  BOOL dynamicDns = FALSE;
  UINT controlPort = 0;
  UINT videoPort = 0;
  UINT audioTransmitPort = 0;  // the server's; the voice-receive connection uses it
  UINT audioReceivePort = 0;   // the server's; the voice-send connection uses it
  CString userId;
  CString password;
};

// Longest texts the record's fields hold (their size less the terminating zero).
constexpr int kSiteTextMax = int(kSiteTextField) - 1;    // name, address, group
constexpr int kLoginTextMax = int(kLoginTextField) - 1;  // user id, password
constexpr UINT kPortMax = 65535;

constexpr char kTextTooLongMessage[] =
    "A text is longer than the address book can keep: names and addresses hold at most 259 characters, the ID "
    "and the password at most 19.";

// How a port edit's text reads as a number.
enum class PortText {
  Ok,
  NotANumber,  // "Please enter a positive integer."
  OutOfRange,  // above 65535: a port the record cannot hold
};
// Leading and trailing blanks aside, only decimal digits; 0 is a number (a dynamic-DNS site has
// no ports).
PortText ParsePortText(const char* text, UINT* value);

// Whether every text fits its field of the record (a longer one is refused, never cut).
bool SiteEntryFits(const SiteEntry& entry);
// The site check: name, address, user id and password present and each fitting its field, and
// either dynamic DNS or all four ports from 1 to 65535. A port above 65535 never passes, also
// with dynamic DNS, so no port is ever cut to 16 bits.
bool SiteEntryAcceptable(const SiteEntry& entry);

// The record's values from an entry that passed the check; the group and the tree item are the
// caller's. False (record untouched) for an entry that does not fit.
bool StoreSiteEntry(const SiteEntry& entry, SiteRecord* record);
SiteEntry SiteEntryOf(const SiteRecord& record);
