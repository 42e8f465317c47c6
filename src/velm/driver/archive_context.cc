/*
 * Builds the records the driver hands down: the type an archive's name gives it, the walk level at
 * the top and one level into an archive, and an archive's context. SetTarget derives the new and
 * temporary names from the target. MakeArchiveContext calls it, so a later change of target has to
 * go through SetTarget to keep those names in step.
 */
#include "velm/driver/archive_context.h"

#include "common/text/text.h"
#include "platform/files.h"
#include "velm/work/archive_names.h"

// EXE and COM are listed beside every UNARC= extension so that a failed-mark name of an executable
// also leads back to its type.
std::string ArchiveTypeOf(const Run& run, const std::string& path) {
  const std::string extension = UpperCase(ExtensionOf(path));
  std::vector<std::string> types = {"EXE", "COM"};
  for (const ArchiveType& unpacker : run.settings.unpackers) types.push_back(unpacker.extension);
  const std::string original = TypeOfFailedMark(extension, types);
  return original.empty() ? extension : original;
}

WalkLevel TopLevel(const Run& run, const std::string& spec) {
  const Settings& s = run.settings;
  WalkLevel level;
  level.spec = spec;
  level.target = run.state.target;
  level.testOnly = s.testOnly;
  level.originalType = s.originalType;
  level.checkSfx = s.checkSfx;
  // For example, the specification "*.ZIP" with target ZIP is the same type, and then /P does not
  // apply to it.
  level.sameType = UpperCase(ExtensionOf(spec)) == level.target.extension;
  level.preventInEffect = s.preventOverwrite && !level.sameType;
  level.keepInEffect = s.keepOriginal;
  return level;
}

WalkLevel NestedLevel(const Run& run, ArchiveContext& parent) {
  WalkLevel level = parent.level;
  level.parentChanges = &parent.changes;
  ++level.depth;
  level.target = parent.target;
  level.testOnly = run.settings.nestedTest;
  level.originalType = run.settings.nestedSame;
  // Directly inside a top-level archive, `top` is that archive's path and `inside` is empty. Each
  // further level appends the parent's name and "/" to `inside`.
  level.top = parent.level.depth == 0 ? parent.path : parent.level.top;
  level.inside = parent.level.depth == 0 ? "" : parent.level.inside + parent.name + "/";
  return level;
}

ArchiveContext MakeArchiveContext(const Run& run, const WalkLevel& level, const FoundArchive& found) {
  ArchiveContext archive;
  archive.level = level;
  archive.directory = AbsolutePath(found.dir.empty() ? "." : found.dir);
  archive.path = JoinPath(archive.directory, found.entry.name);
  archive.name = found.entry.name;
  archive.sfxType = found.sfxType;
  archive.type = found.sfxType.empty() ? ArchiveTypeOf(run, archive.path) : found.sfxType;
  archive.size = static_cast<int64_t>(found.entry.size);
  // The new and temporary names come from the level's target here; PrepareArchive may later call
  // SetTarget again for /O.
  SetTarget(run, archive, level.target);
  return archive;
}

void SetTarget(const Run& run, ArchiveContext& archive, const PackTarget& target) {
  archive.target = target;
  archive.newPath = NewArchiveName(archive.path, target.extension);
  archive.tempPath = TempArchiveName(archive.newPath, run.worker.slot);
}
