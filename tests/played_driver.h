#pragma once

// For a binary linked with -Wl,--wrap=ioctl: every ioctl of the process lands
// in __wrap_ioctl below, so a test can play the driver behind a device. While
// playedDriver is set it answers each V4L2 request instead of the kernel;
// every other request, and all of them while it is empty, go to the kernel
// unchanged. The wrapper is defined here: include this in one file of the
// binary only.

#include <linux/ioctl.h>

#include <cstdarg>
#include <functional>

extern "C" int __real_ioctl(int fd, unsigned long request, ...);
extern "C" int __wrap_ioctl(int fd, unsigned long request, ...);

// Answers one V4L2 request as a driver would: 0, or -1 with errno set.
inline std::function<int(unsigned long request, void *argument)> playedDriver;

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (playedDriver && _IOC_TYPE(request) == 'V')
        return playedDriver(request, arg);
    return __real_ioctl(fd, request, arg);
}
