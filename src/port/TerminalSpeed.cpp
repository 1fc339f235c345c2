// Linux's own request for any speed: its termios2 record, whose header cannot share a file with
// the C library's termios.
#include "port/TerminalSpeed.h"

#include <cerrno>

#ifdef Q_OS_LINUX
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

bool TerminalLine::SetOtherSpeed(int fd, int baud)
{
#ifdef Q_OS_LINUX
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(baud);
    tio.c_ospeed = speed_t(baud);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
#else
    (void)fd;
    (void)baud;
    errno = EINVAL;
    return false;
#endif
}
