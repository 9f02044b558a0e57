#include "platform/linux_host.h"

#include "platform/dos_path.h"

LinuxHost::LinuxHost() : root_(KorvaldRoot()) {}
