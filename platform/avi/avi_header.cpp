// Reading back what a file's header region says: the streams with their headers, formats and
// names, and where the samples list starts. Only the first kAviHeaderBytes are looked at.
#include "platform/avi/avi_bytes.h"
#include "platform/avi/avi_file.h"

using namespace avibytes;

namespace {

// The chunks of one stream list (data from 'at' to 'end').
void ReadStreamList(const std::vector<BYTE>& h, size_t at, size_t end, AviHeader* out) {
  AviStreamHeader s;
  bool haveHeader = false;
  while (at + 8 <= end) {
    DWORD id = Get32(&h[at]);
    size_t size = Get32(&h[at + 4]);
    size_t data = at + 8;
    // The loop condition keeps data at or below end, so this subtraction cannot wrap. A chunk that
    // claims to run past the list drops the whole stream, even when its header was already read.
    if (size > end - data) return;
    const BYTE* c = &h[data];
    if (id == Id("strh") && size >= 48) {
      s.type = Get32(c);
      s.handler = Get32(c + 4);
      s.scale = Get32(c + 20);
      s.rate = Get32(c + 24);
      s.sampleSize = Get32(c + 44);
      haveHeader = true;
    } else if (id == Id("strf")) {
      s.format.assign(c, c + size);
    } else if (id == Id("strn")) {
      size_t n = 0;
      while (n < size && c[n]) ++n;
      s.name.assign(reinterpret_cast<const char*>(c), n);
    }
    // Chunk data is padded to an even length: a size of 5 moves on by 6.
    at = data + size + (size & 1);
  }
  if (haveHeader) out->streams.push_back(std::move(s));
}

}  // namespace

bool ReadAviHeader(AviIo& io, AviHeader* header) {
  *header = AviHeader();
  std::vector<BYTE> h(kAviHeaderBytes);
  int64_t n = io.Read(0, h.data(), h.size());
  if (n < 24) return false;
  // From here h.size() is what was really read, so the bounds checks below also hold for a file
  // shorter than kAviHeaderBytes.
  h.resize(size_t(n));
  if (Get32(&h[0]) != Id("RIFF") || Get32(&h[8]) != Id("AVI ")) return false;
  bool mainHeader = false;
  size_t at = 12;
  while (at + 12 <= h.size()) {
    DWORD id = Get32(&h[at]);
    size_t size = Get32(&h[at + 4]);
    DWORD type = Get32(&h[at + 8]);
    // Tested before the size check below, because a samples list can run far past the bytes read;
    // the other way round, such a file would be refused.
    if (id == Id("LIST") && type == Id("movi")) {
      header->samplesList = at;
      return mainHeader;
    }
    size_t data = at + 8;
    if (size > h.size() - data) return false;
    if (id == Id("LIST") && type == Id("hdrl")) {
      size_t in = data + 4, end = data + size;
      while (in + 8 <= end) {
        DWORD cid = Get32(&h[in]);
        size_t csize = Get32(&h[in + 4]);
        if (csize > end - in - 8) return false;
        if (cid == Id("avih") && csize >= 40) mainHeader = true;
        // A stream list's own chunks start 12 bytes in, after its id, size and type.
        if (cid == Id("LIST") && csize >= 4 && Get32(&h[in + 8]) == Id("strl"))
          ReadStreamList(h, in + 12, in + 8 + csize, header);
        in += 8 + csize + (csize & 1);
      }
    }
    at = data + size + (size & 1);
  }
  return false;
}
