# Runs at install time (see install.cmake): installs VELM.CFG into the
# configuration directory of the install prefix and the ClamAV wrapper into
# <libexecdir>/velm, each naming where the other one lives.

# GNUInstallDirs' rule: the prefixes / and /usr keep their configuration in
# /etc, any other prefix in <prefix>/etc; an absolute setting stands as given.
if(IS_ABSOLUTE "${velm_sysconfdir}")
  set(etc "${velm_sysconfdir}/velm")
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
  set(etc "/${velm_sysconfdir}/velm")
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/${velm_sysconfdir}/velm")
endif()
if(IS_ABSOLUTE "${velm_libexecdir}")
  set(libexec "${velm_libexecdir}/velm")
else()
  set(libexec "${CMAKE_INSTALL_PREFIX}/${velm_libexecdir}/velm")
endif()

# Replaces `old` in `text` by `new`, and insists that it was there.
function(velm_replace text old new)
  string(FIND "${${text}}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "installing velm: \"${old}\" not found in the file to install")
  endif()
  string(REPLACE "${old}" "${new}" result "${${text}}")
  set(${text} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${velm_source_dir}/examples/VELM.CFG" config)
velm_replace(config
  "; The virus scanner for /V is SCAN.EXE: on this system the script \"scan\" in
; this folder (ClamAV); put the folder on PATH or in SCANV."
  "; The virus scanner for /V is SCAN.EXE: on this system the ClamAV wrapper
; ${libexec}/scan, which velm runs when it finds no SCAN.EXE
; in SCANV, its own directory or PATH.")
velm_replace(config
  "change with every build: packaging/sfx-offsets
; prints these lines for the installed tools."
  "change with every build: ${libexec}/sfx-offsets
; prints these lines for the installed tools (it needs zip, unzip, arj and
; p7zip-full).")
file(WRITE "${velm_binary_dir}/installed/VELM.CFG" "${config}")
file(INSTALL "${velm_binary_dir}/installed/VELM.CFG" DESTINATION "${etc}")

# velm.cfg(5) with this configuration as its example, as roff text: a
# backslash is \e, a minus \-, and a line starting with "." or "'" is no request.
file(READ "${velm_source_dir}/man/velm.cfg.5" page)
string(REGEX REPLACE "\"velm [^\"]*\"" "\"velm ${velm_version}\"" page "${page}")
string(REPLACE "\\" "\\e" example "${config}")
string(REPLACE "-" "\\-" example "${example}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" example "${example}")
string(REGEX REPLACE "\n$" "" example "${example}")
velm_replace(page ".\\\" velm-bundled-configuration" "${example}")
file(WRITE "${velm_binary_dir}/installed/velm.cfg.5" "${page}")
if(IS_ABSOLUTE "${velm_mandir}")
  set(man5 "${velm_mandir}/man5")
else()
  set(man5 "${CMAKE_INSTALL_PREFIX}/${velm_mandir}/man5")
endif()
file(INSTALL "${velm_binary_dir}/installed/velm.cfg.5" DESTINATION "${man5}")

# Installed, the wrapper scans with ClamAV's own signature database.
file(READ "${velm_source_dir}/examples/scan" scan)
string(REGEX REPLACE "\ndefault_database=[^\n]*" "\ndefault_database=/var/lib/clamav" installed "${scan}")
if(installed STREQUAL scan)
  message(FATAL_ERROR "installing velm: no default_database= line in examples/scan")
endif()
file(WRITE "${velm_binary_dir}/installed/scan" "${installed}")
file(INSTALL "${velm_binary_dir}/installed/scan" DESTINATION "${libexec}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
