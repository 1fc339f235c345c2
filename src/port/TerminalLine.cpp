/*
 * Sets the line of an open terminal descriptor through termios and reports each failure as text,
 * empty when all went well. Apply reads the current attributes, makes them raw, sets data bits,
 * stop bits, parity and speed, and writes them in one call. It then reads them back to check that
 * the shape of the character took. A rate in SpeedConstant's table is set with the rest; any other
 * rate goes through SetOtherSpeed after the write. SetModemLine raises or drops RTS or DTR on its
 * own.
 */
#include "port/TerminalLine.h"

#include "port/TerminalSpeed.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <utility>

namespace TerminalLine {

// A linear search over the 30 pairs: 115200 gives B115200, while 100000 matches no entry and gives
// none.
std::optional<speed_t> SpeedConstant(int baud)
{
    static constexpr std::array<std::pair<int, speed_t>, 30> Speeds = {{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, constant] : Speeds) {
        if (rate == baud)
            return constant;
    }
    return std::nullopt;
}

namespace {

QString SystemError()
{
    // Must run right after the failing call, before anything else can change errno; the text is in
    // the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Anything but 5, 6 or 7, such as 0 or 9, gives 8 data bits.
tcflag_t DataBitsFlag(int bits)
{
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

QString Apply(int fd, const LineSettings& settings)
{
    // Starts from the device's current attributes, so that fields Apply never touches keep their
    // values.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return SystemError();
    // A UART sends 1.5 stop bits for 5 data bits when asked for two; with more data bits there is
    // no such line.
    if (settings.Stop == LineSettings::StopBits::OneAndHalf && settings.DataBits != 5)
        return QStringLiteral("1.5 stop bits go only with 5 data bits");
    ::cfmakeraw(&tio);
    // Input flow control and input parity checking are cleared here too, so the result does not
    // depend on what the device was set to before.
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    // CSIZE is a field, not a flag, so it must be emptied before a CSn value is ORed in; the other
    // shape bits are cleared so that only those set below remain.
    tio.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | DataBitsFlag(settings.DataBits);
    // Both OneAndHalf and Two set CSTOPB.
    if (settings.Stop != LineSettings::StopBits::One)
        tio.c_cflag |= CSTOPB;
    // E is even and O is odd. M is mark, with CMSPAR and PARODD making the bit always 1, and S is
    // space, always 0. Any other letter, 'N' included, leaves parity off.
    switch (settings.Parity) {
    case 'E':
        tio.c_cflag |= PARENB;
        break;
    case 'O':
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 'M':
        tio.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 'S':
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // A read waits for nothing: the descriptor is non-blocking, and one byte is enough.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // A rate in the table is written with the rest in the single tcsetattr below; otherwise the
    // speed stays as it was until SetOtherSpeed.
    const std::optional<speed_t> speed = SpeedConstant(settings.Baud);
    if (speed) {
        ::cfsetispeed(&tio, *speed);
        ::cfsetospeed(&tio, *speed);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return SystemError();
    // For a rate outside the table, such as 250000, the rest is written first, then the speed
    // through Linux's own request; a failure reads "250000 baud: " and the system's text.
    if (!speed && !SetOtherSpeed(fd, settings.Baud))
        return QStringLiteral("%1 baud: %2").arg(QString::number(settings.Baud), SystemError());
    // tcsetattr succeeds when any of it took: read back what the data bits and parity became.
    termios taken{};
    if (::tcgetattr(fd, &taken) != 0)
        return SystemError();
    // Only data bits, stop bits and parity are compared; the speed and CRTSCTS are not checked.
    const tcflag_t shape = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    if ((taken.c_cflag & shape) != (tio.c_cflag & shape))
        return QStringLiteral("the device does not take these data bits, parity and stop bits");
    return {};
}

QString SetModemLine(int fd, bool rts, bool on)
{
    // TIOCMBIS sets the bits named in `line` and TIOCMBIC clears them, leaving the other modem
    // lines as they are.
    const int line = rts ? TIOCM_RTS : TIOCM_DTR;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return {};
    // A device without modem lines answers ENOTTY or EINVAL, which counts as done.
    if (errno == ENOTTY || errno == EINVAL)
        return {};
    return SystemError();
}

} // namespace TerminalLine
