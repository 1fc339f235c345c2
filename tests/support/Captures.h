#pragma once

#include "capture/CaptureReader.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// A capture read whole, through the reader the replay uses: every read's time and bytes, up to
// its first damaged line.
struct CaptureContents
{
    struct Read
    {
        std::int64_t Micros = 0;
        QByteArray Bytes;
    };
    std::vector<Read> Reads;
    std::optional<CaptureReader::Damage> Damage;
};

// The capture's text read as a stream, `chunk` bytes at a time.
inline CaptureContents ReadCaptureText(const QByteArray& text, std::size_t chunk = 4096)
{
    qsizetype at = 0;
    CaptureReader reader([&](char* buffer, std::size_t size) -> long {
        const qsizetype count = std::min<qsizetype>(
            {text.size() - at, static_cast<qsizetype>(size), static_cast<qsizetype>(chunk)});
        std::copy(text.constData() + at, text.constData() + at + count, buffer);
        at += count;
        return static_cast<long>(count);
    });
    CaptureContents contents;
    while (const std::optional<CaptureReader::Read> read = reader.Next())
        contents.Reads.push_back(
            {read->Micros, QByteArray(reinterpret_cast<const char*>(read->Bytes),
                                      static_cast<qsizetype>(read->Count))});
    contents.Damage = reader.Damaged();
    return contents;
}

// Every byte of a capture's reads, in order.
inline QByteArray CapturedBytes(const CaptureContents& capture)
{
    QByteArray bytes;
    for (const CaptureContents::Read& read : capture.Reads)
        bytes.append(read.Bytes);
    return bytes;
}
