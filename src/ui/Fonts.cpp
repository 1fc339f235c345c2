/*
 * Builds each window font from a list of fallback families, a sans-serif style hint and a point
 * size converted to whole pixels at 96 dpi. Setting a pixel size rather than a point size keeps
 * the text independent of the screen's dpi.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace {

QFont Make(const QStringList& families, double points, bool bold)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    // Points times 96/72, rounded to the nearest pixel: 8.25 pt gives 11 px, 9.75 pt gives 13 px
    // and 13.5 pt gives 18 px.
    font.setPixelSize(static_cast<int>(points * 96 / 72 + 0.5));
    font.setBold(bold);
    return font;
}

QStringList SansSerif()
{
    // setFamilies tries these in order, so the first installed family is used.
    return {QStringLiteral("MS Sans Serif"),   QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans"),     QStringLiteral("Sans Serif")};
}

} // namespace

namespace Fonts {

QFont Default()
{
    return Make(SansSerif(), 8.25, false);
}

QFont Table()
{
    return Make(SansSerif(), 9.75, true);
}

QFont Title()
{
    return Make(SansSerif(), 13.5, true);
}

QFont ArialBold()
{
    return Make({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")},
                8.25, true);
}

} // namespace Fonts
