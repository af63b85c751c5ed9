#include "lists/address_book.h"

#include <cerrno>
#include <vector>

namespace {

// The fewest bytes a group name and a site block take in the file.
constexpr uint64_t kMinGroupBytes = 1;
constexpr uint64_t kMinSiteBytes = 4 * 2 + 5 * 1 + 4;

template <size_t N>
bool ReadTextField(CArchive& archive, char (&field)[N]) {
  std::string text;
  return archive.ReadString(&text) && SetTextField(field, text);
}

// The stored password to the site. Returns false when its field is left empty because the
// password could not be read; the stored text is then kept as it is.
bool TakePassword(const std::string& stored, const PasswordProtection& protection, SiteRecord* site) {
  std::string plain;
  if (!protection.unprotect || !protection.unprotect(stored, &plain)) plain = stored;  // written without protection
  if (SetTextField(site->password, plain)) return true;
  std::memset(site->password, 0, sizeof site->password);
  site->unreadablePassword = stored;
  return false;
}

struct Book {
  std::vector<GroupRecord> groups;
  std::vector<SiteRecord> sites;
  uint32_t passwordsNotRead = 0;
};

// The whole book, or false at the first thing its format does not allow. Without a protection
// only the layout is checked and passwords stay empty.
bool ParseBook(CArchive& archive, const PasswordProtection* protection, Book* book) {
  uint32_t count;
  if (!archive.ReadUInt32(&count) || count > archive.BytesLeft() / kMinGroupBytes || count > kServerListMaxGroups)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    GroupRecord g;
    if (!ReadTextField(archive, g.name)) return false;
    book->groups.push_back(g);
  }
  if (!archive.ReadUInt32(&count) || count > archive.BytesLeft() / kMinSiteBytes || count > kServerListMaxSites)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    SiteRecord s;
    std::string password;
    if (!archive.ReadUInt16(&s.controlPort) || !archive.ReadUInt16(&s.audioReceivePort) ||
        !archive.ReadUInt16(&s.audioTransmitPort) || !archive.ReadUInt16(&s.videoPort) ||
        !ReadTextField(archive, s.group) || !ReadTextField(archive, s.userId) || !ReadTextField(archive, s.address) ||
        !ReadTextField(archive, s.siteName) || !archive.ReadString(&password) || !archive.ReadUInt32(&s.dynamicDns) ||
        s.dynamicDns > 1)
      return false;
    if (protection && !TakePassword(password, *protection, &s)) ++book->passwordsNotRead;
    book->sites.push_back(s);
  }
  return archive.BytesLeft() == 0;
}

}  // namespace

ServerListLoad ReadServerList(CArchive& archive, CLockedGroupList* groups, CLockedSiteList* sites,
                              const PasswordProtection& protection) {
  ServerListLoad load;
  Book book;
  if (!archive.IsLoading() || !ParseBook(archive, &protection, &book)) {
    load.result = ListLoad::Damaged;
    return load;
  }
  groups->RemoveAll();
  sites->RemoveAll();
  for (const GroupRecord& g : book.groups) groups->AddTail(g);
  for (const SiteRecord& s : book.sites) sites->AddTail(s);
  load.result = ListLoad::Loaded;
  load.passwordsNotRead = book.passwordsNotRead;
  return load;
}

bool StoreServerList(CArchive& archive, const CLockedGroupList& groups, const CLockedSiteList& sites,
                     const PasswordProtection& protection) {
  if (!archive.IsStoring()) return false;
  // Each list copied out in one pass (a record taken by its index walks the list from its head),
  // and written outside its lock.
  Book book;
  groups.ForEach(0, [&](const GroupRecord& g) { book.groups.push_back(g); });
  sites.ForEach(0, [&](const SiteRecord& s) { book.sites.push_back(s); });
  // A book the next opening would refuse is not written.
  if (book.groups.size() > kServerListMaxGroups || book.sites.size() > kServerListMaxSites) {
    errno = EFBIG;
    return false;
  }
  archive.WriteUInt32(uint32_t(book.groups.size()));
  for (const GroupRecord& g : book.groups) archive.WriteString(FieldText(g.name));
  archive.WriteUInt32(uint32_t(book.sites.size()));
  for (const SiteRecord& s : book.sites) {
    std::string stored = s.unreadablePassword;
    // Without a protection nothing is saved: a password never goes to the file in the clear.
    if (stored.empty() &&
        (!protection.protect || !protection.protect(std::string(FieldText(s.password)), &stored)))
      return false;
    archive.WriteUInt16(s.controlPort);
    archive.WriteUInt16(s.audioReceivePort);
    archive.WriteUInt16(s.audioTransmitPort);
    archive.WriteUInt16(s.videoPort);
    archive.WriteString(FieldText(s.group));
    archive.WriteString(FieldText(s.userId));
    archive.WriteString(FieldText(s.address));
    archive.WriteString(FieldText(s.siteName));
    archive.WriteString(stored);
    archive.WriteUInt32(s.dynamicDns);
  }
  return archive.Flush();
}

ServerListLoad LoadServerList(const char* path, CLockedGroupList* groups, CLockedSiteList* sites,
                              const PasswordProtection& protection) {
  CFile file;
  switch (OpenListFile(path, kServerListFileMaxBytes, &file)) {
    case ListFileOpen::Absent: return ServerListLoad{};
    case ListFileOpen::Damaged: return ServerListLoad{ListLoad::Damaged, 0};
    case ListFileOpen::Opened: break;
  }
  CArchive archive(&file, CArchive::load, kServerListArchiveBuffer);
  return ReadServerList(archive, groups, sites, protection);
}

ListSave SaveServerList(const char* path, const CLockedGroupList& groups, const CLockedSiteList& sites,
                        const PasswordProtection& protection) {
  if (ExistingListFileDamaged(path, kServerListFileMaxBytes, [](CArchive& archive) {
        Book book;
        return ParseBook(archive, nullptr, &book);
      }))
    return ListSave::DamagedFileKept;
  bool saved = SaveFileSafely(path, [&](CFile& file) {
    CArchive archive(&file, CArchive::store, kServerListArchiveBuffer);
    if (!StoreServerList(archive, groups, sites, protection)) return false;
    // A file the next opening would refuse is not written.
    if (file.GetPosition() <= kServerListFileMaxBytes) return true;
    errno = EFBIG;
    return false;
  });
  return saved ? ListSave::Saved : ListSave::Failed;
}
