// The server address book: sites sorted into named groups, kept in two locked lists and persisted
// in "ServerList.lst". The file is in the archive format, little-endian, no header:
//   u32 G, G archive strings (the group names), u32 S, S site blocks.
// A site block: u16 control port, u16 audio receive port, u16 audio transmit port, u16 video port,
// archive strings group, user id, address, site name, password, u32 dynamic-DNS flag. The port
// order on disk differs from the order in memory; tree items are not stored. The password string
// holds the password protected (PasswordProtection below), never the password itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/locked_list.h"
#include "lists/list_file.h"
#include "platform/core/archive.h"

constexpr char kServerListFileName[] = "ServerList.lst";
constexpr UINT kServerListArchiveBuffer = 4096;
constexpr size_t kSiteTextField = 260;
constexpr size_t kLoginTextField = 20;
// The most groups and sites a book holds, far above any real one. An empty name takes one byte in
// the file but a whole record in memory, so the file's bound alone would not bound the memory.
constexpr uint32_t kServerListMaxGroups = 10000;
constexpr uint32_t kServerListMaxSites = 50000;

// A tree control's item; the manager's tree sets it while it shows the record.
using HTREEITEM = void*;

struct GroupRecord {
  char name[kSiteTextField] = {};  // unique among the groups
  HTREEITEM treeItem = nullptr;
};

struct SiteRecord {
  HTREEITEM treeItem = nullptr;
  char group[kSiteTextField] = {};     // the group the site belongs to
  char siteName[kSiteTextField] = {};  // the name shown in the tree; unique within its group
  char address[kSiteTextField] = {};   // dotted IPv4 or host name, or the dynamic-DNS identifier
  WORD controlPort = 0;
  WORD videoPort = 0;
  WORD audioTransmitPort = 0;  // the server's: the voice-receive connection uses it ("VCSendPort%d")
  WORD audioReceivePort = 0;   // the server's: the voice-send connection uses it ("VCRecvPort%d")
  char userId[kLoginTextField] = {};
  char password[kLoginTextField] = {};  // in the clear in memory only
  DWORD dynamicDns = 0;                 // 1: the address is looked up when connecting, ports and all
  // A stored password this machine could not read (protected under a key it no longer has): kept
  // as it was stored and written back so, until a new password is entered. Empty otherwise.
  std::string unreadablePassword;
};

using CLockedGroupList = CLockedList<GroupRecord>;
using CLockedSiteList = CLockedList<SiteRecord>;

// How site passwords are kept in the file: the shell fills this from the platform's data
// protection, so that this module needs nothing above the core. Without protect nothing is
// saved; without unprotect every stored password is taken as plain text.
struct PasswordProtection {
  // The password as it goes into the file; false when it cannot be protected (nothing is saved).
  bool (*protect)(const std::string& plain, std::string* stored);
  // A stored text back to the password; false when it is not a value this machine protected.
  bool (*unprotect)(const std::string& stored, std::string* plain);
};

struct ServerListLoad {
  ListLoad result = ListLoad::Absent;
  // Sites loaded with an empty password: their stored one neither unprotected nor fitted the
  // field as plain text (protected under a key this machine no longer has, say). Each keeps the
  // stored text in unreadablePassword.
  uint32_t passwordsNotRead = 0;
};

// Reads a whole book from a loading archive. Only a book read to its last byte replaces the
// lists (emptied, then filled in file order with tree items 0); a damaged one (ends early, holds
// bytes after its last site, a text too long for its field or holding a zero byte, a dynamic-DNS
// flag not 0 or 1) leaves them untouched. A stored password that does not unprotect is taken as
// the plain password, so books written without protection stay readable.
ServerListLoad ReadServerList(CArchive& archive, CLockedGroupList* groups, CLockedSiteList* sites,
                              const PasswordProtection& protection);
// Writes G, the group names, S and the site blocks in list order; a password that could not be
// read goes back as it was stored. False when a password could not be protected or the file
// refused bytes.
bool StoreServerList(CArchive& archive, const CLockedGroupList& groups, const CLockedSiteList& sites,
                     const PasswordProtection& protection);

// By file name: a missing or empty file is Absent (an empty book). A damaged file is reported and
// left as it is; the caller may tell the user and set it aside (SetFileAside).
ServerListLoad LoadServerList(const char* path, CLockedGroupList* groups, CLockedSiteList* sites,
                              const PasswordProtection& protection);
// Writes through a temporary file. A file in the way that is damaged is never overwritten
// (DamagedFileKept): set it aside first.
ListSave SaveServerList(const char* path, const CLockedGroupList& groups, const CLockedSiteList& sites,
                        const PasswordProtection& protection);
