// Loaded into a peer (LD_PRELOAD) that will not keep a port open without modem-control lines: a
// pseudo-terminal has none and refuses their ioctls, where a real adapter answers. Here the lines
// of a pseudo-terminal read as a quiet real line's (DSR, CTS and carrier on) and setting them is
// accepted and forgotten; every other call goes through unchanged.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/ioctl.h>

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    const int result = real(fd, request, argument);
    if (result == 0 || errno != ENOTTY)
        return result;
    switch (request) {
    case TIOCMGET:
        *static_cast<int*>(argument) = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
        return 0;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
        return 0;
    default:
        return result;
    }
}
