#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velm_fixture.h"

namespace e2e {

inline constexpr uid_t kNobody = 65534;

/// Root reads and runs every file whatever its mode: as root, velm runs as
/// the user nobody instead, from a copy that user may run, over the scratch
/// folder `root` handed to it. `program` and `args` become the setpriv call.
inline void RunAsNobodyWhenRoot(const std::string& root, std::string* program,
                                std::vector<std::string>* args) {
  if (geteuid() != 0) return;
  const std::string copy = root + "/velm";
  std::filesystem::copy_file(BuiltProgram("velm"), copy);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    chown(entry.path().c_str(), kNobody, kNobody);
  }
  chown(root.c_str(), kNobody, kNobody);
  chmod(root.c_str(), 0755);
  *program = "/usr/bin/setpriv";
  args->insert(args->begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", copy});
}

}  // namespace e2e
