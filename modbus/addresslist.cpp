/*
 * Expands a comma-separated list of addresses and ranges into single addresses, rejecting the
 * whole text at the first bad part.
 */
#include "addresslist.h"

#include "modbus/number.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace corvane::modbus {

namespace {

std::optional<int> number(const QString &text, int low, int high)
{
    return readWhole<int>(text, {.low = double(low), .high = double(high), .mostDigits = 6});
}

} // namespace

std::optional<std::vector<int>> parseAddressList(const QString &text, int low, int high)
{
    static const QRegularExpression rangeMark(QStringLiteral("[-:]"));
    std::vector<int> list;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList ends = part.split(rangeMark);
        if (ends.size() > 2)
            return std::nullopt;
        const std::optional<int> from = number(ends.first(), low, high);
        // A part without a range mark has one element, both first and last, so 3 is read as the
        // range 3 to 3.
        const std::optional<int> to = number(ends.last(), low, high);
        if (!from || !to || *from > *to)
            return std::nullopt;
        for (int a = *from; a <= *to; ++a) {
            // The first occurrence fixes the place: 7-9,8,3 gives 7, 8, 9, 3.
            if (std::find(list.begin(), list.end(), a) == list.end())
                list.push_back(a);
        }
    }
    return list;
}

} // namespace corvane::modbus
