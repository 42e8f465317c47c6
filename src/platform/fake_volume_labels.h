/*
 * Stands in for VolumeLabels in tests. A map from drive to label holds the state, and every call
 * is appended to calls for tests to compare.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/volume_label.h"

/// Volume labels kept in memory for tests, recording every change.
class FakeVolumeLabels : public VolumeLabels {
 public:
  std::string Read(int drive) override {
    calls.push_back("Read " + std::to_string(drive));
    std::string label;
    auto found = labels.find(drive);
    if (found != labels.end()) {
      // Spaces and dots are dropped on reading, so a stored "AB C.D" reads back as "ABCD".
      for (char c : found->second) {
        if (c != ' ' && c != '.') label += c;
      }
    }
    return label;
  }
  void Remove(int drive) override {
    calls.push_back("Remove " + std::to_string(drive));
    labels.erase(drive);
  }
  void Write(const std::string& text, int drive) override {
    calls.push_back("Write " + std::to_string(drive) + " " + text);
    labels.erase(drive);
    // Writing empty text leaves the drive with no label.
    if (!text.empty()) labels[drive] = text;
  }

  std::map<int, std::string> labels;  ///< drive to label
  std::vector<std::string> calls;     ///< "Read 3", "Remove 3", "Write 3 TEXT"
};
