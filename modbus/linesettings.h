// The character format of a serial line: baud, parity, data and stop bits as values, and
// their text "9600,N,8,1" where it is shown.
#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The letter of each is its value.
enum class Parity : char { None = 'N', Odd = 'O', Even = 'E' };
enum class StopBits { One = 1, Two = 2, OneAndHalf = 3 };

// The baud rates the program offers, and the fewest bits a character takes at any of its
// formats (start, 5 data bits, stop).
constexpr qint32 kLowestBaud = 50;
constexpr qint32 kHighestBaud = 4000000;
constexpr int kFewestBitsPerByte = 7;
// A rate a serial line can be set to: one of the system's own, from 50 to 4000000 baud.
bool isLineBaud(qint32 baud);
// The rates most modules and adapters use, as a text for a message: "1200, 2400, ...".
QString usualBauds();

struct LineSettings {
    qint32 baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    // With the start bit; one and a half stop bits take the time of two.
    int bitsPerByte() const
    {
        return 1 + dataBits + (parity == Parity::None ? 0 : 1) +
               (stopBits == StopBits::One ? 1 : 2);
    }
    bool operator==(const LineSettings &) const = default;
};

// "9600,N,8,1".
QString lineSettingsText(const LineSettings &s);
// The inverse of lineSettingsText; blanks around a field are ignored.
std::optional<LineSettings> parseLineSettings(const QString &text);

// Each field as a list shows it, blanks around it ignored: the baud as decimal digits, the
// data bits 5 to 8, the stop bits 1 or 2, the parity as its letter.
std::optional<qint32> parseBaud(const QString &text);
std::optional<int> parseDataBits(const QString &text);
std::optional<StopBits> parseStopBits(const QString &text);
std::optional<Parity> parseParity(const QString &letter);

} // namespace corvane
