#pragma once

#include "Capture.h"

#include <QByteArray>

// Every byte of a capture's reads, in order.
inline QByteArray CapturedBytes(const Capture& capture)
{
    QByteArray bytes;
    for (const Capture::Read& read : capture.Reads())
        bytes.append(reinterpret_cast<const char*>(capture.Bytes(read)),
                     static_cast<qsizetype>(read.Count));
    return bytes;
}
