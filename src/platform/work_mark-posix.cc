#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/work_mark.h"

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
  long pid = 0;            ///< 0 when there is no mark
  std::string start;       ///< the owner's start time, "" in a mark without one
  std::string host;        ///< the owner's host; "" in a mark of this host or an old one
  std::string namespaces;  ///< the owner's PID namespace; "" in this one or an old mark
};

const std::string& ThisHost() {
  static const std::string host = HostName();
  return host;
}

// "pid:[4026531836]": process IDs are looked up only in the namespace that
// gave them.
std::string PidNamespace() {
  char name[64] = {};
  const ssize_t n = readlink("/proc/self/ns/pid", name, sizeof name - 1);
  return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
}

const std::string& ThisNamespace() {
  static const std::string name = PidNamespace();
  return name;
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
    if (start[length] == '@') {
      const size_t hostLength = std::strcspn(host, " \n");
      mark.host.assign(host, hostLength);
      const char* names = host + hostLength + 1;
      if (host[hostLength] == ' ') mark.namespaces.assign(names, std::strcspn(names, "\n"));
    }
  }
  if (mark.host == ThisHost()) mark.host.clear();
  if (mark.namespaces == ThisNamespace()) mark.namespaces.clear();
  return mark;
}

// The mark names this very process.
bool OwnMark(const WorkMark& mark) {
  return mark.pid == getpid() && mark.host.empty() && mark.namespaces.empty();
}

// The mark of `path`, open and locked without waiting, in `lock`; `held` when
// another open file of it holds the lock (a live run, or this process's own).
// Where the file system has no locks the mark stays open unlocked.
Descriptor LockMark(const std::string& path, bool* held) {
  *held = false;
  Descriptor mark(open(MarkPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!mark.IsOpen()) return mark;
  if (flock(mark.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    *held = true;
    mark.Reset();
  }
  return mark;
}

bool Alive(const WorkMark& mark) {
  // Another host's process cannot be looked up from here: its run counts as
  // alive until the user says that host's runs are over (--gone=HOST).
  if (!mark.host.empty()) {
    const std::vector<std::string>& gone = HostsGone();
    return std::find(gone.begin(), gone.end(), mark.host) == gone.end();
  }
  // Another namespace's process cannot be looked up from here; on this host
  // its lock, free when this is asked, told that it is over.
  if (!mark.namespaces.empty()) return false;
  if (mark.pid == getpid()) return true;
  if (kill(static_cast<pid_t>(mark.pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but that nobody collected yet (a worker whose
  // main process was killed, where no init reaps it) uses nothing any more.
  const std::string state = ProcessField(mark.pid, 3);
  if (state == "Z" || state == "X") return false;
  return mark.start.empty() || ProcessStart(mark.pid) == mark.start;
}

// A mark of a run that is over, or of this process: its lock is free.
bool Leftover(const WorkMark& mark) { return mark.pid != 0 && (OwnMark(mark) || !Alive(mark)); }

// A mark without its directory that no live run will use: one whose run is
// gone, this run's own (an error came between the mark and the directory),
// or an empty one (a run killed before it wrote a word of it). Its lock is
// held in `lock` meanwhile.
bool Abandoned(const std::string& path, Descriptor& lock) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return false;
  if (lstat(MarkPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bool held = false;
  lock = LockMark(path, &held);
  if (held) return false;
  return st.st_size == 0 || Leftover(ReadWorkMark(path));
}

// The same file is still at `path`: nobody deleted it as abandoned while
// its lock was being taken.
bool StillThere(int fd, const std::string& path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Creates the mark file and takes its lock; an abandoned one is replaced.
int WriteMark(const std::string& path, WorkLock& lock) {
  const std::string markPath = MarkPath(path);
  File mark;
  int rc = 0;
  // Another run that finds the mark still empty may take it for a killed
  // run's and delete it before its lock is taken here: then again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = mark.Open(markPath, File::Mode::kCreateNew);
    if (rc == kDosAccessDenied) {
      Descriptor abandoned;
      if (!Abandoned(path, abandoned)) return kDosAccessDenied;
      if (const int removed = DeletePath(markPath); removed != 0) return removed;
      continue;
    }
    if (rc != 0) return rc;
    int locked;
    do {
      locked = flock(mark.Descriptor(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (StillThere(mark.Descriptor(), markPath)) break;
    (void)mark.Close();
    rc = kDosAccessDenied;
  }
  if (rc != 0) return rc;
  const std::string text = kMarkWord + std::to_string(getpid()) + ":" + ProcessStart(getpid()) +
                           "@" + ThisHost() + " " + ThisNamespace() + "\n";
  rc = mark.Write(text.data(), text.size());
  if (rc == 0) lock.mark.Reset(fcntl(mark.Descriptor(), F_DUPFD_CLOEXEC, 0));
  if (rc == 0) rc = mark.Close();
  // The failure that stopped the mark is the one to report; a half-made
  // mark that stays names this run and is taken over once it has ended.
  if (rc != 0) {
    (void)DeletePath(markPath);
    lock.mark.Reset();
  }
  return rc;
}

}  // namespace

int MakeMarkedDirectory(const std::string& path, WorkLock& lock) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return kDosAccessDenied;
  if (const int rc = WriteMark(path, lock); rc != 0) return rc;
  // What an archive holds is nobody else's business, here or under a shared
  // WORKDRIVE= such as /var/tmp.
  const int rc = MakeDirectory(path, DirectoryAccess::ownerOnly);
  // As above: the directory's failure is the one to report.
  if (rc != 0) {
    (void)DeletePath(MarkPath(path));
    lock.mark.Reset();
  }
  return rc;
}

int RemoveMarkedDirectory(const std::string& path, WorkLock& lock) {
  if (const int rc = RemoveDirectory(path); rc != 0) return rc;
  const int rc = DeletePath(MarkPath(path));
  lock.mark.Reset();
  return rc;
}

bool TakeLeftover(const std::string& path, WorkLock& lock) {
  bool held = false;
  Descriptor mark = LockMark(path, &held);
  if (held || !mark.IsOpen() || !Leftover(ReadWorkMark(path))) return false;
  lock.mark = std::move(mark);
  return true;
}

void DropAbandonedMark(const std::string& path) {
  // Best effort: a mark that stays is found abandoned again by the next run.
  Descriptor lock;
  if (Abandoned(path, lock)) (void)DeletePath(MarkPath(path));
}

bool IsMarkedWorkDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ReadWorkMark(path).pid != 0;
}

bool WorkDirectoryInUse(const std::string& path) {
  const WorkMark mark = ReadWorkMark(path);
  if (mark.pid == 0 || OwnMark(mark)) return false;
  bool held = false;
  const Descriptor lock = LockMark(path, &held);
  return held || Alive(mark);
}

std::string WorkDirectoryHost(const std::string& path) {
  const WorkMark mark = ReadWorkMark(path);
  if (mark.pid == 0 || mark.host.empty() || !Alive(mark)) return {};
  return mark.host + " (process " + std::to_string(mark.pid) + ")";
}

void SetHostsGone(const std::vector<std::string>& hosts) { HostsGone() = hosts; }
