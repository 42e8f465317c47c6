/*
 * Lists an archive's members through libarchive, which pulls its bytes from a ByteSource via the
 * Read, Seek and Skip callbacks that share one Reader and its position. ReadLibarchiveMembers
 * registers formats, filters, the LZH name charset and the callbacks before opening, then walks
 * the headers in stored order and turns each into a Member, with EntryPath giving the name. With
 * ContentCheck::crc32, ContentCrc reads the current entry's data before the next header is
 * requested, since an entry's data can be read only while it is the current one.
 */
#include "common/members/libarchive_members.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "platform/unicode.h"
#include "platform/utf8_text.h"

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

// libarchive pulls the bytes through these callbacks, so that the file is
// opened by the platform layer and tests can hand over memory.
struct Reader {
  // The source outlives the Reader, which lives on ReadLibarchiveMembers' stack for the whole
  // listing.
  ByteSource& source;
  // The offset the next Read starts from; Seek and Skip move it, and after a Seek it never exceeds
  // the source size.
  uint64_t position = 0;
  // One 64 KiB block that libarchive reads from between calls; each Read overwrites it.
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlockBytes);
};

// Hands libarchive the next block from the current position and advances past it; a return of 0
// tells libarchive the input ended, at the source's end or whenever ReadAt gives nothing.
la_ssize_t Read(struct archive*, void* data, const void** buffer) {
  auto& reader = *static_cast<Reader*>(data);
  const size_t got =
      reader.source.ReadAt(reader.position, reader.block.data(), reader.block.size());
  reader.position += got;
  *buffer = reader.block.data();
  return static_cast<la_ssize_t>(got);
}

// Moves to offset from the start, the current position or the end, clamping past the end to the
// size: on 100 bytes, SEEK_END with -22 lands at 78, SEEK_SET with 150 at 100, and SEEK_CUR with
// -10 from 5 is fatal.
la_int64_t Seek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto& reader = *static_cast<Reader*>(data);
  const int64_t size = static_cast<int64_t>(reader.source.Size());
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(reader.position);
  if (whence == SEEK_END) base = size;
  const int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  reader.position = static_cast<uint64_t>(std::min(target, size));
  return static_cast<la_int64_t>(reader.position);
}

// Returns how far the position actually moved, which can be less than asked: at 90 of 100 bytes a
// request of 50 moves to 100 and returns 10.
la_int64_t Skip(struct archive* a, void* data, la_int64_t request) {
  auto& reader = *static_cast<Reader*>(data);
  const uint64_t before = reader.position;
  return Seek(a, data, request, SEEK_CUR) - static_cast<la_int64_t>(before);
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// Formats whose names are Unicode in the archive: libarchive would turn them
// into the locale's characters; the unpackers write UTF-8.
bool UnicodeNames(int format) {
  // archive_format gives a family plus variant bits; masking keeps the family, so every 7-Zip or
  // RAR 5 variant matches.
  const int base = format & ARCHIVE_FORMAT_BASE_MASK;
  return base == ARCHIVE_FORMAT_7ZIP || base == ARCHIVE_FORMAT_RAR_V5;
}

// LZH names are bytes of whatever code page made them. libarchive guesses a
// Japanese one and fails on the rest, so it is told Latin-1, whose characters
// are the bytes again; the unpackers keep the bytes as they are too.
constexpr const char* kBytesAsCharacters = "ISO-8859-1";

// Turns each code point up to 0xFF back into one byte, so the Latin-1 reading of an LZH name
// yields its stored bytes: UTF-8 C3 9C (U+00DC) becomes the byte 0xDC. A zero-length sequence or a
// code point above 0xFF returns the UTF-8 text unchanged.
std::string Latin1Bytes(const std::string& utf8) {
  std::string bytes;
  for (size_t at = 0; at < utf8.size();) {
    char32_t ch = 0;
    const size_t length = Utf8SequenceAt(utf8, at, &ch);
    if (length == 0 || ch > 0xFF) return utf8;
    bytes += static_cast<char>(ch);
    at += length;
  }
  return bytes;
}

bool IsLzh(int format) { return (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_LHA; }

// A null name falls back to the UTF-8 one and then to empty. Leading "./" pairs and trailing
// slashes are cut, so "././sub/" becomes "sub".
std::string EntryPath(struct archive* a, struct archive_entry* entry) {
  const char* raw = UnicodeNames(archive_format(a)) || IsLzh(archive_format(a))
                        ? archive_entry_pathname_utf8(entry)
                        : archive_entry_pathname(entry);
  if (!raw) raw = archive_entry_pathname_utf8(entry);
  std::string path = raw ? raw : "";
  if (IsLzh(archive_format(a))) path = Latin1Bytes(path);
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// Decompresses the current entry block by block, feeding each chunk to zlib's crc32 from its
// initial value; a negative count is a failure and 0 ends the data. A chunk is at most 64 KiB, so
// it fits uInt.
bool ContentCrc(struct archive* a, uint32_t* crc, std::string& error) {
  uLong value = crc32(0, nullptr, 0);
  std::vector<uint8_t> buffer(kBlockBytes);
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) {
      const char* text = archive_error_string(a);
      error = text ? text : "the content cannot be read";
      return false;
    }
    if (got == 0) break;
    value = crc32(value, buffer.data(), static_cast<uInt>(got));
  }
  *crc = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

ListStatus ReadLibarchiveMembers(ByteSource& source, MemberList& list, std::string& error,
                                 ContentCheck content) {
  const Utf8TextScope utf8;
  const std::unique_ptr<struct archive, ArchiveFree> a(archive_read_new());
  archive_read_support_format_all(a.get());
  archive_read_support_filter_all(a.get());
  // Set before opening, so LZH headers are decoded as Latin-1 from the first one on; EntryPath
  // undoes it with Latin1Bytes.
  archive_read_set_format_option(a.get(), "lha", "hdrcharset", kBytesAsCharacters);
  Reader reader{source};
  archive_read_set_callback_data(a.get(), &reader);
  archive_read_set_read_callback(a.get(), Read);
  archive_read_set_seek_callback(a.get(), Seek);
  archive_read_set_skip_callback(a.get(), Skip);
  // A failed open means no registered format recognised the start, so it is unsupported rather
  // than corrupt.
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    const char* text = archive_error_string(a.get());
    error = text ? text : "not an archive libarchive reads";
    return ListStatus::unsupported;
  }
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // ARCHIVE_WARN still gives a usable entry; only worse codes stop the listing.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      const char* text = archive_error_string(a.get());
      error = text ? text : "a header cannot be read";
      return ListStatus::corrupt;
    }
    Member m;
    m.path = EntryPath(a.get(), entry);
    // An empty name is damage; members are counted from 1, so a failure on the third entry says
    // member 3.
    if (m.path.empty()) {
      error = "member " + std::to_string(list.members.size() + 1) + " has no readable name";
      return ListStatus::corrupt;
    }
    const mode_t type = archive_entry_filetype(entry);
    // A type of 0 is taken as a file; anything other than a directory, link or regular file is
    // special.
    m.kind = type == AE_IFDIR                ? MemberKind::directory
             : type == AE_IFLNK              ? MemberKind::link
             : type == AE_IFREG || type == 0 ? MemberKind::file
                                             : MemberKind::special;
    if (m.kind == MemberKind::file) m.size = static_cast<uint64_t>(archive_entry_size(entry));
    if (archive_entry_mtime_is_set(entry)) {
      m.time = {MemberTime::Kind::unix, 0, static_cast<int64_t>(archive_entry_mtime(entry))};
    }
    if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_7ZIP) {
      m.mode = archive_entry_perm(entry) & 07777;
    }
    // Only files are decompressed, so directories, links and special members get no crc32.
    if (content == ContentCheck::crc32 && m.kind == MemberKind::file) {
      uint32_t crc = 0;
      if (!ContentCrc(a.get(), &crc, error)) {
        // The member's name goes before ContentCrc's message, as in "a.txt: " followed by
        // libarchive's text.
        error = m.path + ": " + error;
        return ListStatus::corrupt;
      }
      m.crc32 = crc;
    }
    list.members.push_back(std::move(m));
  }
  return ListStatus::ok;
}
