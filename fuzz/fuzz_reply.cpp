// Arbitrary bytes, in arbitrary pieces, through the hex text, the reply check and the decoder.
#include "modbus/modbus.h"
#include "text/edition.h"

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

using namespace corvane;
using namespace corvane::modbus;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

bool contains(const std::vector<int> &v, int x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

void checkReading(const std::optional<QString> &r, const QRegularExpression &form)
{
    if (r)
        require(form.match(*r).hasMatch());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression volts(QStringLiteral("^\\d{1,3}[.,]\\d\\dV$"));
    static const QRegularExpression amps(QStringLiteral("^\\d{1,3}[.,]\\d\\dA$"));
    static const QRegularExpression degrees(QStringLiteral("^-?\\d{1,5}℃$"));
    if (size < 2)
        return 0;
    const Edition &edition = (data[0] & 1) ? english() : chinese();
    const bool write = data[0] & 2;
    const QString point = (data[0] & 4) ? QStringLiteral(",") : QStringLiteral(".");
    const QByteArray request = write ? writeAddressRequest(data[1]) : readRequest(data[1]);
    QString sent;
    Append_Hex(sent, request);

    // The rest arrives in pieces whose lengths the input chooses.
    QString received;
    size_t i = 2;
    while (i < size) {
        const size_t piece = std::min<size_t>(1 + data[i] % 32, size - i - 1);
        ++i;
        Append_Hex(received, QByteArray(reinterpret_cast<const char *>(data + i), int(piece)));
        i += piece;
    }
    require(received.size() % 3 == 0);
    require(bytesFromHex(received).has_value());

    const ReplyCheck check = checkReply(sent, received, edition.checkLengths);
    if (check.good()) {
        require(received.left(5) == sent.left(5));
        require(contains(edition.checkLengths, int(received.size())));
        const QByteArray frame = bytesFromHex(received)->left(check.frameBytes);
        require(frame.size() >= 4 && Add_CRC(frame, quint8(frame.size() - 3)) == frame);
        const Readings r = decodeReply(received, edition.decodeLengths, point);
        checkReading(r.voltage, volts);
        checkReading(r.current, amps);
        checkReading(r.temperature, degrees);
        require(!r.current || r.voltage);
        require(!r.temperature || r.current);
    }

    // Text that no receive handler would build must be refused, never trusted.
    const QString raw = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    const ReplyCheck rawCheck = checkReply(sent, raw, edition.checkLengths);
    require(!rawCheck.good() || bytesFromHex(raw).has_value());
    decodeReply(raw, edition.decodeLengths, point);
    return 0;
}
