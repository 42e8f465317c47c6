/*
 * Settles settings that others override once VELM.CFG and the switches are applied; the order of
 * steps matters.
 */
#include "velm/config/resolve_settings.h"

#include "common/text/text.h"

void ResolveSettings(Run& run) {
  Settings& s = run.configured;
  if (s.stripAttributes) s.flagAttributes = false;
  if (s.ignoreAge) s.maxAge = 0;
  if (s.testOnly) {
    s.preventOverwrite = false;
    s.keepOriginal = true;
    s.callFixer = false;
    s.listConverted = false;
    s.nestedSame = false;
    s.nestedTest = true;
  }
  // Both follow the /T block, so /O still sets nestedSame and a /C cleared by /T adds no list.
  if (s.originalType) s.nestedSame = true;
  // The fix-up program works from the list of converted files.
  if (s.callFixer) s.listConverted = true;
}

void DropVirusScan(Run& run) { run.configured.virusScan = false; }
