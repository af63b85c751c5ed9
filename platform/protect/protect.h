// Protection at rest for stored passwords: authenticated secret-key encryption under a
// random key of the user's own, kept in a file that only its owner can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A protected value is printable: this marker, then base64 of nonce, tag and cipher text.
// It can therefore be stored as binary data or inside a text field alike, and a value
// without the marker is recognised as one stored before protection.
inline constexpr char kProtectedMarker[] = "$VP1$";
inline constexpr size_t kProtectedMarkerBytes = sizeof(kProtectedMarker) - 1;

// Bytes that ProtectData produces for a plain text of plainBytes bytes.
constexpr size_t ProtectedSize(size_t plainBytes) {
  const size_t bin = 24 /* nonce */ + 16 /* tag */ + plainBytes;
  return kProtectedMarkerBytes + 4 * ((bin + 2) / 3);
}

// Encrypts plain into out, making the key when there is none yet. Fails (out emptied) when the
// key cannot be read or made.
bool ProtectData(const std::string& plain, std::vector<uint8_t>& out);

// A protected value is decrypted into plain; a value without the marker is taken as plain text
// and returned unchanged. Fails for a marked value that does not decrypt (damaged, or made
// under another key) and when the key is missing or unusable; it never makes a key.
bool UnprotectData(const uint8_t* data, size_t size, std::string& plain);

// Whether the bytes carry the protection marker.
bool IsProtectedData(const uint8_t* data, size_t size);

// Where the key lives: $XDG_DATA_HOME/Kelvo/Vuro/.key.
std::string ProtectKeyPath();
