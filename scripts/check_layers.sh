#!/usr/bin/env bash
# Checks that every #include "..." of the sources points down the layers:
#   platform -> common -> ui -> config -> programs -> work -> exit -> driver -> main
# A layer may include itself and the layers before it. velmsum is a program of
# its own beside velm, on platform, ui and common; the end-to-end tests may use
# everything. The test helper src/test_util.h serves tests only. Prints
# file:line and the broken rule for each offending include and fails when
# there is one. Within a layer, too, no two files may need each other: a
# header and its .cc (or -posix.cc) count as one unit, and the includes of
# the units other than tests must form no cycle. The configuration is read
# only: `Run::configured`, the writable side of `Run::settings`, is used by
# config, main and tests alone.
# Usage: scripts/check_layers.sh [repository root]
set -euo pipefail
cd "${1:-"$(dirname "$0")/.."}"

list=$(mktemp)
trap 'rm -f "$list"' EXIT
find src tests -type f \( -name '*.h' -o -name '*.cc' \) | sort >"$list"

# The list of files comes first (to resolve names), then the files themselves.
awk -v files="$list" '
function layer_of(path) {
  if (path ~ /^src\/platform\//) return "platform"
  if (path ~ /^src\/ui\//) return "ui"
  if (path ~ /^src\/common\//) return "common"
  # The shared record of a run and its outcomes belong to the lowest layer of velm.
  if (path == "src/velm/run.h" || path == "src/velm/outcome.h" || path ~ /^src\/velm\/config\//) return "config"
  if (path ~ /^src\/velm\/programs\//) return "programs"
  if (path ~ /^src\/velm\/work\//) return "work"
  if (path ~ /^src\/velm\/exit\//) return "exit"
  if (path ~ /^src\/velm\/driver\//) return "driver"
  if (path == "src/velm/main.cc") return "main"
  if (path ~ /^src\/velmsum\//) return "velmsum"
  if (path == "src/test_util.h" || path == "src/test_util.cc") return "platform"
  if (path ~ /^tests\/e2e\//) return "e2e"
  return ""
}
function allowed(from, to) {
  if (from == "e2e") return 1
  if (from == "velmsum") return to == "platform" || to == "ui" || to == "common" || to == "velmsum"
  if (!(to in rank)) return 0
  return rank[to] <= rank[from]
}
function is_test(path) {
  return path ~ /^tests\// || path ~ /_test\.cc$/ || path ~ /_fixture\.h$/ ||
         path ~ /\/test_[^\/]*\.h$/ || path == "src/test_util.cc"
}
# "src/velm/driver/pipeline" for pipeline.h, pipeline.cc and pipeline-posix.cc.
function unit_of(path) {
  sub(/\.(h|cc)$/, "", path)
  sub(/-posix$/, "", path)
  return path
}
# Depth first from `u`; a unit met again while it is still on the path closes
# a cycle, which is named once.
function visit(u,    next_units, n, i, v, j, cycle) {
  state[u] = 1
  trail[++depth] = u
  n = split(edges[u], next_units, " ")
  for (i = 1; i <= n; i++) {
    v = next_units[i]
    if (state[v] == 1) {
      cycle = ""
      for (j = 1; j <= depth; j++) if (trail[j] == v) break
      for (; j <= depth; j++) cycle = cycle trail[j] " -> "
      complain("include cycle: " cycle v)
    } else if (state[v] == 0) {
      visit(v)
    }
  }
  depth--
  state[u] = 2
}
function complain(text) {
  print text
  failures++
}
BEGIN {
  n = split("platform common ui config programs work exit driver main", order, " ")
  for (i = 1; i <= n; i++) rank[order[i]] = i
  rule = "a layer includes only itself and those before it in " \
         "platform -> common -> ui -> config -> programs -> work -> exit -> driver -> main; " \
         "velmsum includes only platform, ui, common and itself"
  while ((getline path < files) > 0) {
    exists[path] = 1
    ARGV[ARGC++] = path
  }
}
FNR == 1 {
  from = layer_of(FILENAME)
  if (from == "") complain(FILENAME ": belongs to no layer; give its folder one in scripts/check_layers.sh")
  dir = FILENAME
  sub(/\/[^\/]*$/, "", dir)
}
from != "" && from != "config" && from != "main" && !is_test(FILENAME) &&
    /(\.|->)configured([^A-Za-z0-9_]|$)/ {
  complain(FILENAME ":" FNR ": " from " may not use Run::configured: once the run has started " \
           "the configuration is read only, through Run::settings")
}
from != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
  name = $0
  sub(/^[^"]*"/, "", name)
  sub(/".*/, "", name)
  # Beside the including file first, then below src/, as the compiler looks.
  target = (dir "/" name) in exists ? dir "/" name : "src/" name
  to = layer_of(target)
  where = FILENAME ":" FNR ": "
  if (to == "") {
    complain(where "includes \"" name "\", which belongs to no layer")
  } else if (!allowed(from, to)) {
    complain(where from " may not include " to " (\"" name "\"): " rule)
  } else if (target == "src/test_util.h" && !is_test(FILENAME)) {
    complain(where "only tests may include \"" name "\"")
  }
  u = unit_of(FILENAME)
  v = unit_of(target)
  if (u != v && (target in exists) && !is_test(FILENAME) && !((u, v) in linked)) {
    linked[u, v] = 1
    edges[u] = edges[u] " " v
    units[u] = 1
  }
}
END {
  for (u in units) if (state[u] == 0) visit(u)
  if (failures > 0) {
    print "check_layers: " failures " include(s) break the layer order or close a cycle" > "/dev/stderr"
    exit 1
  }
  print "check_layers: every include points down the layers, and none closes a cycle"
}
'
