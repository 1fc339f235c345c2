#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The port in use and the four fields of its settings text. A field holds no value until
// something assigns it; such a field renders as empty text and counts as 0 where a number is
// needed.
struct PortFields
{
    std::optional<double> PortNumber;
    std::optional<double> PortBaud;
    std::optional<std::string> PortParity;
    std::optional<double> PortDataBits;
    std::optional<double> PortStopBits;

    // "19200,N,8,1": baud, parity, data bits and stop bits joined by single commas.
    std::string PortSettingsText() const;

    // Takes the four fields from a stored settings text by their places counted from its end,
    // never looking at the commas, so that each of parity, data bits and stop bits must be one
    // character. Each field is a step of its own: one whose place lies before the text's start
    // fails and keeps its old value. Returns which steps succeeded, in field order.
    std::array<bool, 4> TakeSettings(std::string_view stored);
};

// A field as text: its number as the program writes numbers, or empty text without a value.
std::string FieldText(const std::optional<double>& field);
std::string FieldText(const std::optional<std::string>& field);

// A number field where a number is needed: 0 without a value.
double FieldNumber(const std::optional<double>& field);
