#pragma once

#include <string>

/// Volume labels of drives (0 default, 1 A, ...). The host has none to read or
/// change; the guard that uses them is tested against a fake.
class VolumeLabels {
 public:
  virtual ~VolumeLabels() = default;
  /// The label with spaces and full stops dropped; empty when there is none.
  virtual std::string Read(int drive) = 0;
  virtual void Remove(int drive) = 0;
  /// Removes the current label and, unless `text` is empty, creates `text`.
  virtual void Write(const std::string& text, int drive) = 0;
};

/// The host's labels: always empty, never changed.
VolumeLabels& HostVolumeLabels();
