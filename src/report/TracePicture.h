#pragma once

#include "link/LinkCheckResult.h"

#include <QByteArray>
#include <QImage>

class QPalette;

// The channels' trace of a link test as a picture, for the Test link window and the HTML report:
// one lane per channel over the test's time, each column of pixels drawn from the lowest to the
// highest value the channel had then; a glitch red, a frame without the channel orange, a channel
// absent grey, dropouts shaded across all lanes, the rest span at the end tinted. Its words need a
// QGuiApplication.
namespace TracePicture {

inline constexpr int Width = 960;

// On white, as a report shows it.
QImage Draw(const LinkCheckResult& result);
// In the palette's colours, light or dark, as a window shows it.
QImage Draw(const LinkCheckResult& result, const QPalette& palette);
// As PNG bytes; empty when they cannot be made.
QByteArray Png(const LinkCheckResult& result);

} // namespace TracePicture
