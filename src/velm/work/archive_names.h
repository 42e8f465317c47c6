#pragma once

#include <string>
#include <vector>

// The names a conversion gives the files it makes beside an archive: the new
// archive, the temporary one it is packed into, the failed and spare names.

/// The extension with its second character replaced by `mark` (Z!P, L!, Z!, !!).
std::string MarkedExtension(const std::string& path, char mark);
std::string FailedName(const std::string& archivePath);
/// The one type of `types` (upper case) whose failed name has `extension`
/// (ZIP for Z!P, in any letter case); empty when none has it or more than one.
std::string TypeOfFailedMark(const std::string& extension, const std::vector<std::string>& types);
std::string SpareName(const std::string& newPath);
/// "$VELMTMP" with the extension of `newPath`, in its directory; worker
/// `slot` above 0 has "$VELMT" and two digits, so that workers never share
/// one (archivers made for DOS cut a name to eight characters).
std::string TempArchiveName(const std::string& newPath, int slot);
/// True for a file name of the temporary form, in any letter case: a file
/// velm itself left, never an archive of the user's.
bool IsTemporaryName(const std::string& name);
/// The archive path with its extension replaced by `extension` (in the
/// path's letter case); the path itself when it has that extension already.
std::string NewArchiveName(const std::string& archivePath, const std::string& extension);
