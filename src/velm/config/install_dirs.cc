#include "velm/config/install_dirs.h"

#include <algorithm>

#include "common/text/text.h"
#include "velm/config/program_places.h"

namespace {

/// The prefix of the running program: the parent of the directory it was
/// started from, or empty when it was started without one.
std::string OwnPrefix() {
  const std::string own = OwnDirectory();
  return own.empty() ? std::string() : DirectoryPart(own);
}

/// `built` first, then the relocated places, each once.
std::vector<std::string> Places(const std::string& built, std::vector<std::string> relocated) {
  std::vector<std::string> places = {built};
  for (std::string& dir : relocated) {
    if (!dir.empty() && std::find(places.begin(), places.end(), dir) == places.end()) {
      places.push_back(std::move(dir));
    }
  }
  return places;
}

}  // namespace

std::vector<std::string> InstalledConfigDirectories() {
  const std::string prefix = OwnPrefix();
  if (prefix.empty()) return {VELM_SYSCONFDIR};
  // The prefix /usr keeps its configuration in /etc; <prefix>/etc/velm was
  // searched before that rule, and still is.
  return Places(VELM_SYSCONFDIR,
                {JoinPath(prefix, "etc/velm"), prefix == "/usr" ? "/etc/velm" : std::string()});
}

std::vector<std::string> InstalledStateDirectories() {
  const std::string prefix = OwnPrefix();
  if (prefix.empty()) return {VELM_STATEDIR};
  return Places(VELM_STATEDIR,
                {prefix == "/usr" ? "/var/lib/velm" : JoinPath(prefix, "var/lib/velm")});
}

std::vector<std::string> InstalledLibexecDirectories() {
  const std::string prefix = OwnPrefix();
  if (prefix.empty()) return {VELM_LIBEXECDIR};
  return Places(VELM_LIBEXECDIR, {JoinPath(prefix, "libexec/velm")});
}
