/*
 * Closes whatever descriptor is held, if any, then takes the new one.
 */
#include <unistd.h>

#include "platform/descriptor.h"

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}
