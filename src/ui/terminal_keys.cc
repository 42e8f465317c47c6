#include "ui/terminal_keys.h"

#include <algorithm>

#include "platform/terminal.h"
#include "ui/screen.h"

bool TerminalKeys::Pressed() {
  Fill(0);
  return !pending_.empty();
}

int TerminalKeys::Read() {
  while (!Pressed()) {
    if (!Fill(-1)) return kKeyEscape;  // the terminal is gone: stop as on Escape
  }
  const auto first = static_cast<unsigned char>(pending_[0]);
  if (first != kKeyEscape) {
    pending_.erase(0, 1);
    return first;
  }
  // A lone Escape, or the start of a cursor or function key's sequence:
  // a sequence arrives at once, so wait briefly for its next byte.
  if (pending_.size() == 1) Fill(kSequenceWait);
  if (pending_.size() == 1 || pending_[1] == kKeyEscape) {
    pending_.erase(0, 1);
    return kKeyEscape;
  }
  TakeSequence();
  return kKeyExtended;
}

bool TerminalKeys::TakeEscape() {
  Fill(0);
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i] != kKeyEscape) continue;
    if (i + 1 == pending_.size()) Fill(kSequenceWait);
    if (i + 1 == pending_.size() || pending_[i + 1] == kKeyEscape) {
      pending_.erase(i, 1);
      return true;
    }
    ++i;  // a cursor or function key's sequence
  }
  return false;
}

void TerminalKeys::GiveBack() {
  GiveBackToTerminal(fd_, pending_);
  pending_.clear();
}

bool TerminalKeys::Fill(int milliseconds) { return ReadFromTerminal(fd_, milliseconds, pending_); }

void TerminalKeys::TakeSequence() {
  const auto final = [](char c) { return c >= 0x40 && c <= 0x7E; };
  size_t end = 2;
  if (pending_[1] == '[') {
    for (;;) {
      while (end < pending_.size() && !final(pending_[end])) ++end;
      if (end < pending_.size()) break;
      const size_t had = pending_.size();
      Fill(kSequenceWait);
      if (pending_.size() == had) break;
    }
    ++end;
  } else if (pending_[1] == 'O') {
    if (pending_.size() < 3) Fill(kSequenceWait);
    end = 3;
  }
  pending_.erase(0, std::min(end, pending_.size()));
}
