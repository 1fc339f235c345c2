#pragma once

#include <QString>

#include <optional>

// The line settings of a port, as the text "baud,parity,databits,stopbits" ("19200,N,8,1").
struct LineSettings
{
    enum class StopBits
    {
        One,
        OneAndHalf,
        Two,
    };

    int Baud = 9600;
    char Parity = 'N'; // E, M, N, O or S
    int DataBits = 8;  // 5 to 8
    StopBits Stop = StopBits::One;

    // Nothing for any other text: parity in either case, data bits 5 to 8, stop bits 1, 1.5, 2.
    static std::optional<LineSettings> Parse(const QString& text);

    // The four fields in the same order, parity upper-cased.
    QString Text() const;

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};
