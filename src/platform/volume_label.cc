#include "platform/volume_label.h"

namespace {

// Linux gives a program no per-drive label: nothing to read, nothing to change.
class NoVolumeLabels : public VolumeLabels {
 public:
  std::string Read(int) override { return {}; }
  void Remove(int) override {}
  void Write(const std::string&, int) override {}
};

}  // namespace

VolumeLabels& HostVolumeLabels() {
  static NoVolumeLabels labels;
  return labels;
}
