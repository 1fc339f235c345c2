/*
 * Turns the port fields into the settings text and takes them back from a stored one. Fields never
 * assigned show as empty text or count as 0. TakeSettings fills each field from its fixed place
 * counted from the text's end, so a place that does not exist leaves that field as it was.
 */
#include "settings/PortFields.h"

#include "link/NumberText.h"

#include <cctype>

std::string FieldText(const std::optional<double>& field)
{
    return field ? NumberText(*field) : std::string();
}

std::string FieldText(const std::optional<std::string>& field)
{
    return field.value_or(std::string());
}

double FieldNumber(const std::optional<double>& field)
{
    return field.value_or(0);
}

std::string PortFields::PortSettingsText() const
{
    return FieldText(PortBaud) + ',' + FieldText(PortParity) + ',' + FieldText(PortDataBits) + ',' +
           FieldText(PortStopBits);
}

std::array<bool, 4> PortFields::TakeSettings(std::string_view stored)
{
    // Places count from 1; a field at place 0 or before does not exist.
    const auto length = static_cast<std::ptrdiff_t>(stored.size());
    auto charAt = [&](std::ptrdiff_t place) {
        return stored.substr(static_cast<std::size_t>(place - 1), 1);
    };

    std::array<bool, 4> taken{};
    // For "19200,N,8,1" (length 11): baud comes from the first 5 characters, parity from place 7,
    // data bits from place 9 and stop bits from place 11.
    if (length - 6 >= 0) {
        PortBaud = LeadingNumber(stored.substr(0, static_cast<std::size_t>(length - 6)));
        taken[0] = true;
    }
    if (length - 4 >= 1) {
        // Passed to std::toupper as an unsigned char, since a negative char value is not allowed
        // there.
        const unsigned char parity = static_cast<unsigned char>(charAt(length - 4)[0]);
        PortParity = std::string(1, static_cast<char>(std::toupper(parity)));
        taken[1] = true;
    }
    if (length - 2 >= 1) {
        PortDataBits = LeadingNumber(charAt(length - 2));
        taken[2] = true;
    }
    if (length >= 1) {
        PortStopBits = LeadingNumber(charAt(length));
        taken[3] = true;
    }
    return taken;
}
