/*
 * With VELM_FAULT_INJECTION, reads the VELM_FAULT plan once, counts the calls it applies to, and
 * acts at the chosen one by killing, throwing or returning an errno. Without it, both hooks give
 * constant answers.
 */
#include "platform/faults.h"

#ifdef VELM_FAULT_INJECTION

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

struct FaultPlan {
  long callNumber = 0;  ///< 0: no fault
  bool kill = false;
  bool noMemory = false;  ///< throw std::bad_alloc
  int err = 0;
  std::string operation;  ///< only calls of this operation count; empty: every call
};

// For "3:13:Open", n is 3, "Open" becomes the operation and "13" becomes err. Any malformed plan
// keeps callNumber at 0, which disables it.
FaultPlan ReadPlan() {
  FaultPlan plan;
  const char* text = std::getenv("VELM_FAULT");
  if (!text) return plan;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (n <= 0 || *end != ':') return plan;
  std::string what = end + 1;
  if (const size_t colon = what.find(':'); colon != std::string::npos) {
    plan.operation = what.substr(colon + 1);
    what.erase(colon);
  }
  if (what == "kill") {
    plan.kill = true;
  } else if (what == "nomem") {
    plan.noMemory = true;
  } else {
    long err = std::strtol(what.c_str(), &end, 10);
    if (err <= 0 || *end != '\0') return plan;
    plan.err = static_cast<int>(err);
  }
  plan.callNumber = n;
  return plan;
}

}  // namespace

int InjectedFault(const char* operation) {
  static const FaultPlan plan = ReadPlan();
  // Only calls the plan applies to advance the count. The count passes N once, so the fault fires
  // at most once per process.
  static long calls = 0;
  if (plan.callNumber == 0) return 0;
  if (!plan.operation.empty() && plan.operation != operation) return 0;
  if (++calls != plan.callNumber) return 0;
  // Tests tell from this line that the fault was met.
  std::fprintf(stderr, "velm: injected fault at call %ld (%s)\n", calls, operation);
  // SIGKILL cannot be caught, so no destructor or cleanup runs.
  if (plan.kill) raise(SIGKILL);
  if (plan.noMemory) throw std::bad_alloc();
  return plan.err;
}

bool UserXattrsUnsupported() {
  static const bool unsupported = std::getenv("VELM_NO_XATTR") != nullptr;
  return unsupported;
}

#else

int InjectedFault(const char* operation) {
  (void)operation;
  return 0;
}

bool UserXattrsUnsupported() { return false; }

#endif
