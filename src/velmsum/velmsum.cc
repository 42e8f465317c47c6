/*
 * Reads a list of program paths and computes the CRC-32 of each file found. The results go out as
 * scrambled fixed-size entries to VELM.CRC.new, which replaces VELM.CRC only after every step has
 * succeeded. Each failure is raised as a RunError carrying a DOS error number. BuildChecksumFile
 * catches it, deletes the temporary file, prints the number with its text and returns it as the
 * exit code. The file opens with a four-byte check over all entries, which is written last by
 * seeking back to the start.
 */
#include "velmsum/velmsum.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/integrity/checksum_file.h"
#include "common/integrity/crc32.h"
#include "common/text/text.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/run_error.h"

namespace {

// An entry holds a length byte followed by up to 12 name bytes, so the CRC starts at offset 1 + 12
// = 13.
constexpr size_t kNameBytes = 12;
constexpr size_t kCrcOffset = 13;
constexpr char kChecksumFileName[] = "VELM.CRC";
constexpr char kTemporarySuffix[] = ".new";

std::string ReadListFile(const std::string& path) {
  // A directory named as the list is refused up front as access denied, error 5.
  if (IsDirectory(path)) VELM_RUN_ERROR(kDosAccessDenied, "reading the list file " + path);
  File file;
  int error = file.Open(path, File::Mode::kRead);
  if (error != 0) VELM_RUN_ERROR(error, "opening the list file " + path);
  std::string text;
  char block[4096];
  for (;;) {
    long got = file.Read(block, sizeof block);
    // Read returns a negated error number on failure and zero at the end of the file.
    if (got < 0) VELM_RUN_ERROR(static_cast<int>(-got), "reading the list file " + path);
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

void StoreLittleEndian(uint32_t value, uint8_t* p) {
  // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteOrFail(File& file, const void* data, size_t size, const std::string& path) {
  int error = file.Write(data, size);
  if (error != 0) VELM_RUN_ERROR(error, "writing " + path);
}

/// Writes the entries to `temporary`; the caller removes it when this throws.
void WriteChecksumFile(const std::string& temporary, const std::vector<std::string>& lines,
                       std::ostream& report) {
  // A leftover of an earlier run goes first; whatever stands at the name is
  // then never followed (a planted link) nor written into.
  int error = DeletePath(temporary);
  if (error != 0 && error != kDosFileNotFound) VELM_RUN_ERROR(error, "removing " + temporary);
  File out;
  error = out.Open(temporary, File::Mode::kCreateNew);
  if (error != 0) VELM_RUN_ERROR(error, "creating " + temporary);
  // These placeholder bytes hold the check's place, since its value is known only after all
  // entries are written.
  uint8_t check[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  WriteOrFail(out, check, sizeof check, temporary);
  uint32_t running = 0xFFFFFFFFu;
  Scrambler scrambler;
  for (const std::string& raw : lines) {
    // Empty lines, including those left between CR LF pairs, give neither an entry nor a report
    // line.
    std::string line = CleanPath(raw);
    if (line.empty()) continue;
    std::string found;
    // A name that is not found is only reported and left out, so the run can still end with 0.
    if (!LocateFile(line, &found)) {
      report << "File not found: " << line << '\n';
      continue;
    }
    // Only the file-name part is kept, upper-cased and cut to 12 bytes: "a long file
    // name.with.dots" becomes "A LONG FILE ".
    std::string name = UpperCase(FileNamePart(found)).substr(0, kNameBytes);
    uint32_t crc = 0;
    error = ComputeFileCrc32(found, &crc);
    if (error != 0) VELM_RUN_ERROR(error, "reading " + found);
    report << name << " = " << HexText(crc, 8) << '\n';
    CrcEntry entry{};
    entry[0] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), entry.begin() + 1);
    StoreLittleEndian(crc, entry.data() + kCrcOffset);
    ScrambleEntry(entry, scrambler);
    WriteOrFail(out, entry.data(), entry.size(), temporary);
    // The running CRC is taken over the scrambled bytes, so the check covers the entries as they
    // are stored.
    running = Crc32Update(running, entry.data(), entry.size());
  }
  // With no entries the running value stays 0xFFFFFFFF, its inverse is 0, and the file is four
  // zero bytes.
  StoreLittleEndian(~running, check);
  error = out.Seek(0);
  if (error != 0) VELM_RUN_ERROR(error, "writing " + temporary);
  WriteOrFail(out, check, sizeof check, temporary);
  error = out.Close();
  if (error != 0) VELM_RUN_ERROR(error, "writing " + temporary);
}

}  // namespace

std::string CleanPath(std::string_view line) {
  std::string path(line);
  // Going from the end, i runs from size-1 down to 2, so a pair at indices 0 and 1 is never
  // checked. An erase behind i leaves the lower indices in place, so "///x" becomes "//x" and
  // "a///b//" becomes "a/b/".
  for (size_t i = path.size(); i-- > 2;) {
    if (path[i] == '/' && path[i - 1] == '/') path.erase(i, 1);
  }
  return path;
}

std::string RunErrorName(int code) {
  static const std::map<int, std::string> kNames = {
      {2, "File not found"},          {3, "Path not found"},
      {4, "Too many open files"},     {5, "File access denied"},
      {6, "Corrupted file handle"},   {100, "Disk read error"},
      {101, "Disk write error"},      {150, "Disk is write-protected"},
  };
  auto found = kNames.find(code);
  // Any number missing from the table reads "Unknown error".
  return found == kNames.end() ? "Unknown error" : found->second;
}

int BuildChecksumFile(const std::string& listPath, const std::string& outputDir,
                      std::ostream& report, std::ostream& errors) {
  std::string target = JoinPath(outputDir, kChecksumFileName);
  std::string temporary = target + kTemporarySuffix;
  // This is set only once the list has been read, so a failure to read the list deletes no file at
  // all.
  bool made = false;
  try {
    std::vector<std::string> lines = SplitLines(ReadListFile(listPath), CarriageReturn::dropped);
    made = true;
    WriteChecksumFile(temporary, lines, report);
    report.flush();
    // The old VELM.CRC is replaced only after the temporary file has been fully written and
    // closed.
    int error = ReplacePath(temporary, target);
    if (error != 0) VELM_RUN_ERROR(error, "replacing " + target);
    return 0;
  } catch (const RunError& e) {
    // The error that ended the run is the one to report; a half-written
    // file beside VELM.CRC never replaces it.
    if (made) (void)DeletePath(temporary);
    report.flush();
    // For a missing list this begins "ERROR #2:  File not found" and names the path in the
    // parentheses.
    errors << "ERROR #" << e.code << ":  " << RunErrorName(e.code) << " (" << e.what() << ")\n";
    return e.code;
  }
}
