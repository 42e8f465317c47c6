#include "platform/work_mark.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace {

// The first word of every mark: a user's file of the mark's name is never
// taken for one.
constexpr char kMarkWord[] = "velm-work ";

std::string MarkPath(const std::string& path) { return path + kWorkMarkSuffix; }

// Field `wanted` (3: the state, 22: the start time in clock ticks since
// boot) of process `pid`'s stat line, or "" when that cannot be read. With
// the PID the start time names one process: a PID that a later process (or
// one after a reboot) got again has another start time.
std::string ProcessField(long pid, int wanted) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return {};
  char buffer[1024];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = '\0';
  // The name in parentheses may hold blanks; the fields after it do not.
  const char* rest = std::strrchr(buffer, ')');
  if (!rest) return {};
  int field = 2;
  for (const char* p = rest + 1; *p != '\0'; ++p) {
    if (*p != ' ') continue;
    if (++field == wanted) return std::string(p + 1, std::strcspn(p + 1, " "));
  }
  return {};
}

std::string ProcessStart(long pid) { return ProcessField(pid, 22); }

struct WorkMark {
  long pid = 0;        ///< 0 when there is no mark
  std::string start;   ///< the owner's start time, "" in a mark without one
  std::string host;    ///< the owner's host; "" in a mark of this host or an old one
};

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

const std::string& ThisHost() {
  static const std::string host = HostName();
  return host;
}

std::vector<std::string>& HostsGone() {
  static std::vector<std::string> hosts;
  return hosts;
}

WorkMark ReadWorkMark(const std::string& path) {
  const int fd = open(MarkPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  char value[128];
  const ssize_t n = read(fd, value, sizeof value - 1);
  close(fd);
  if (n <= 0) return {};
  value[n] = '\0';
  const size_t wordLength = sizeof kMarkWord - 1;
  if (std::strncmp(value, kMarkWord, wordLength) != 0) return {};
  WorkMark mark;
  char* end = nullptr;
  mark.pid = std::strtol(value + wordLength, &end, 10);
  if (mark.pid <= 0) return {};
  if (*end == ':') {
    const char* start = end + 1;
    const size_t length = std::strcspn(start, "@\n");
    mark.start.assign(start, length);
    const char* host = start + length + 1;
    if (start[length] == '@') mark.host.assign(host, std::strcspn(host, "\n"));
  }
  if (mark.host == ThisHost()) mark.host.clear();
  return mark;
}

bool Alive(const WorkMark& mark) {
  // Another host's process cannot be looked up from here: its run counts as
  // alive until the user says that host's runs are over (--gone=HOST).
  if (!mark.host.empty()) {
    const std::vector<std::string>& gone = HostsGone();
    return std::find(gone.begin(), gone.end(), mark.host) == gone.end();
  }
  if (mark.pid == getpid()) return true;
  if (kill(static_cast<pid_t>(mark.pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but that nobody collected yet (a worker whose
  // main process was killed, where no init reaps it) uses nothing any more.
  const std::string state = ProcessField(mark.pid, 3);
  if (state == "Z" || state == "X") return false;
  return mark.start.empty() || ProcessStart(mark.pid) == mark.start;
}

// A mark without its directory that no live run will use: one whose run is
// gone, this run's own (an error came between the mark and the directory),
// or an empty one (a run killed before it wrote a word of it).
bool Abandoned(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return false;
  if (lstat(MarkPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;
  const WorkMark old = ReadWorkMark(path);
  return old.pid != 0 && ((old.pid == getpid() && old.host.empty()) || !Alive(old));
}

// Creates the mark file; an abandoned one is replaced.
int WriteMark(const std::string& path) {
  const std::string markPath = MarkPath(path);
  File mark;
  int rc = mark.Open(markPath, File::Mode::kCreateNew);
  if (rc == kDosAccessDenied) {
    if (!Abandoned(path)) return kDosAccessDenied;
    if (const int removed = DeletePath(markPath); removed != 0) return removed;
    rc = mark.Open(markPath, File::Mode::kCreateNew);
  }
  if (rc != 0) return rc;
  const std::string text =
      kMarkWord + std::to_string(getpid()) + ":" + ProcessStart(getpid()) + "@" + ThisHost() + "\n";
  rc = mark.Write(text.data(), text.size());
  if (rc == 0) rc = mark.Close();
  // The failure that stopped the mark is the one to report; a half-made
  // mark that stays names this run and is taken over once it has ended.
  if (rc != 0) (void)DeletePath(markPath);
  return rc;
}

}  // namespace

int MakeMarkedDirectory(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return kDosAccessDenied;
  if (const int rc = WriteMark(path); rc != 0) return rc;
  // What an archive holds is nobody else's business, here or under a shared
  // WORKDRIVE= such as /var/tmp.
  const int rc = MakeDirectory(path, DirectoryAccess::ownerOnly);
  // As above: the directory's failure is the one to report.
  if (rc != 0) (void)DeletePath(MarkPath(path));
  return rc;
}

int RemoveMarkedDirectory(const std::string& path) {
  if (const int rc = RemoveDirectory(path); rc != 0) return rc;
  return DeletePath(MarkPath(path));
}

void DropAbandonedMark(const std::string& path) {
  // Best effort: a mark that stays is found abandoned again by the next run.
  if (Abandoned(path)) (void)DeletePath(MarkPath(path));
}

bool IsMarkedWorkDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ReadWorkMark(path).pid != 0;
}

bool WorkDirectoryInUse(const std::string& path) {
  const WorkMark mark = ReadWorkMark(path);
  if (mark.pid == 0 || (mark.pid == getpid() && mark.host.empty())) return false;
  return Alive(mark);
}

std::string WorkDirectoryHost(const std::string& path) {
  const WorkMark mark = ReadWorkMark(path);
  if (mark.pid == 0 || mark.host.empty() || !Alive(mark)) return {};
  return mark.host + " (process " + std::to_string(mark.pid) + ")";
}

void SetHostsGone(const std::vector<std::string>& hosts) { HostsGone() = hosts; }
