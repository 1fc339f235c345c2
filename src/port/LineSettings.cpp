/*
 * Turns the text "baud,parity,databits,stopbits" into LineSettings and back, refusing any text
 * whose four fields do not each pass their check.
 */
#include "port/LineSettings.h"

#include <QStringList>

std::optional<LineSettings> LineSettings::Parse(const QString& text)
{
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings settings;
    const QString& baud = fields[0];
    // At most nine digits keep toInt within int (999999999 fits), and the digit loop refuses signs
    // and blanks that toInt would accept; "0" still fails below.
    if (baud.isEmpty() || baud.size() > 9)
        return std::nullopt;
    for (const QChar c : baud) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    settings.Baud = baud.toInt();
    if (settings.Baud <= 0)
        return std::nullopt;

    // Parity is checked upper-cased, so "19200,n,8,1" parses and Text gives back "19200,N,8,1".
    const QString parity = fields[1].toUpper();
    if (parity.size() != 1 || !QStringLiteral("EMNOS").contains(parity))
        return std::nullopt;
    settings.Parity = parity[0].toLatin1();

    const QString& dataBits = fields[2];
    if (dataBits.size() != 1 || dataBits[0] < u'5' || dataBits[0] > u'8')
        return std::nullopt;
    // The digit's code less '0' gives its value: '7' gives 7.
    settings.DataBits = dataBits[0].unicode() - u'0';

    const QString& stop = fields[3];
    // Stop bits must match exactly: "1.0" or " 1" is refused.
    if (stop == QLatin1String("1"))
        settings.Stop = StopBits::One;
    else if (stop == QLatin1String("1.5"))
        settings.Stop = StopBits::OneAndHalf;
    else if (stop == QLatin1String("2"))
        settings.Stop = StopBits::Two;
    else
        return std::nullopt;
    return settings;
}

QString LineSettings::Text() const
{
    const char* stop = Stop == StopBits::One ? "1" : Stop == StopBits::Two ? "2" : "1.5";
    return QStringLiteral("%1,%2,%3,%4")
        .arg(Baud)
        .arg(QLatin1Char(Parity))
        .arg(DataBits)
        .arg(QLatin1String(stop));
}
