/*
 * Maps each directory to a key that is the same on every machine, then hashes the key to a shard.
 * A run given --shard=K/N takes up only the directories whose hash equals K. InShard builds the
 * key from the run's start directory and reduces its hash modulo N; a shard count of zero puts
 * every directory in this run.
 */
#include "velm/driver/shard.h"

#include <vector>

namespace {

// Splits on "/" and resolves the path by its text alone. Empty parts and "." are dropped, and ".."
// removes the previous part (at the root it is simply dropped), so "/data/coll/../other" gives
// data, other.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  // The "<=" lets the text after the last "/" be read as a final part; a trailing "/" yields an
  // empty part, which is skipped.
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

std::string Joined(const std::vector<std::string>& parts, size_t from) {
  std::string text;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!text.empty()) text += '/';
    text += parts[i];
  }
  return text;
}

}  // namespace

std::string ShardKey(const std::string& startDirectory, const std::string& dir) {
  const std::vector<std::string> start = Components(startDirectory);
  const std::vector<std::string> path =
      Components(!dir.empty() && dir[0] == '/' ? dir : startDirectory + "/" + dir);
  // Compares whole components, so "/data/collx" is not inside "/data/coll" and keeps its absolute
  // key.
  bool inside = path.size() >= start.size();
  for (size_t i = 0; inside && i < start.size(); ++i) inside = path[i] == start[i];
  if (!inside) return "/" + Joined(path, 0);
  const std::string relative = Joined(path, start.size());
  return relative.empty() ? "." : relative;
}

uint32_t ShardOf(const std::string& key, uint32_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // A zero count gives shard 0 instead of dividing by zero.
  return count == 0 ? 0 : static_cast<uint32_t>(hash % count);
}

bool InShard(const Run& run, const std::string& dir) {
  const Settings& s = run.settings;
  if (s.shardCount == 0) return true;
  return ShardOf(ShardKey(run.state.startDirectory, dir), s.shardCount) == s.shardIndex;
}
