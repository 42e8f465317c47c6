#pragma once

#include <string>
#include <vector>

/// Where an installed velm keeps what it does not find in the four places of
/// the program lookup: first the directories chosen when it was built, then
/// the same directories beside the program's own prefix (<prefix>/bin/velm),
/// so that a tree installed to another prefix finds its files too.

/// The system-wide directories of "VELM.CFG": <sysconfdir>/velm,
/// <prefix>/etc/velm, and /etc/velm for the prefix /usr.
std::vector<std::string> InstalledConfigDirectories();
/// The directories of the checksum file that the package keeps up to date:
/// <localstatedir>/lib/velm, then <prefix>/var/lib/velm (/var/lib/velm for
/// the prefix /usr).
std::vector<std::string> InstalledStateDirectories();
/// The directories of the scanner wrapper "scan": <libexecdir>/velm, then
/// <prefix>/libexec/velm.
std::vector<std::string> InstalledLibexecDirectories();
