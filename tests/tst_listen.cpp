// Listening to a bus another master drives: frames found by structure and CRC, requests
// paired with their replies and judged. Every frame's CRC below comes from a separate
// bitwise implementation in python3, not this program's.
#include "modbus/framer.h"
#include "modbus/modbus.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::modbus;

namespace {

QByteArray hex(const QString &spaced)
{
    return QByteArray::fromHex(spaced.toLatin1().replace(' ', ""));
}

// The pieces as "Q ..." for a request, "R ..." a reply, "N ..." noise, joined by " | ".
QString piecesText(const QByteArray &bytes, const Framing &f)
{
    QStringList parts;
    for (const Piece &p : f.pieces) {
        const char *mark = p.kind == PieceKind::Request ? "Q "
                           : p.kind == PieceKind::Reply ? "R "
                                                        : "N ";
        parts << QLatin1String(mark) + hexText(bytes.mid(p.offset, p.length)).trimmed();
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

class TestListen : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void waitsForMore();
    void inPieces_data();
    void inPieces();
};

// Streams heard on a quiet line (a silence after the last byte), their frames and noise.
void TestListen::framing_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("pieces");
    const auto row = [](const char *name, const QStringList &pieces) {
        QString stream;
        for (const QString &p : pieces)
            stream += p.mid(2) + QLatin1Char(' ');
        QTest::newRow(name) << stream << pieces.join(QStringLiteral(" | "));
    };
    row("01 read coils", {"Q 11 01 00 13 00 25 0E 84", "R 11 01 05 CD 6B B2 0E 1B 45 E6"});
    row("02 read inputs", {"Q 11 02 00 C4 00 16 BA A9", "R 11 02 03 AC DB 35 20 18"});
    row("03 read holding", {"Q 11 03 00 6B 00 03 76 87", "R 11 03 06 02 2B 00 00 00 64 C8 BA"});
    row("04 read input registers", {"Q 11 04 00 08 00 01 B2 98", "R 11 04 02 00 0A F8 F4"});
    row("05 write coil", {"Q 11 05 00 AC FF 00 4E 8B", "R 11 05 00 AC FF 00 4E 8B"});
    row("06 write register", {"Q 11 06 00 01 00 03 9A 9B", "R 11 06 00 01 00 03 9A 9B"});
    row("0F write coils", {"Q 11 0F 00 13 00 0A 02 CD 01 BF 0B", "R 11 0F 00 13 00 0A 26 99"});
    row("10 write registers",
        {"Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0", "R 11 10 00 01 00 02 12 98"});
    row("03 exception", {"Q 11 03 00 6B 00 03 76 87", "R 11 83 02 C1 34"});
    row("01 exception", {"Q 11 01 00 13 00 25 0E 84", "R 11 81 02 C0 54"});
    row("10 exception", {"Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0", "R 11 90 03 0D C4"});
    row("broadcast then a request", {"Q 00 06 00 00 00 02 09 DA", "Q 01 03 00 00 00 08 44 0C"});
    row("noise before", {"N FF FF", "Q 11 03 00 6B 00 03 76 87"});
    row("noise after", {"Q 11 03 00 6B 00 03 76 87", "N FE 00"});
    row("noise between", {"Q 01 03 00 00 00 08 44 0C", "N FF", "R 01 03 02 01 02 38 15"});
    // One byte slipped into a frame: none of it is forced into one.
    row("noise inside", {"N 11 03 00 FF 6B 00 03 76 87", "Q 01 03 00 00 00 08 44 0C"});
    // A request cut by another master's: the cut one is noise, the whole one a frame.
    row("collision", {"N 01 03 00 00", "Q 02 03 00 00 00 08 44 3F"});
    row("two masters",
        {"Q 01 03 00 00 00 08 44 0C", "Q 02 03 00 00 00 08 44 3F", "R 02 03 02 01 02 7C 15"});
    // The CRC is sound over all ten bytes, A8 EA first; the structure has no frame there.
    row("sound CRC over noise and a frame", {"N A8 EA", "Q 11 03 00 6B 00 03 76 87"});
    // A sound frame and two zero bytes pass a CRC over the whole; the byte count ends it.
    row("sound CRC with zeros after",
        {"Q 01 03 00 00 00 08 44 0C", "R 01 03 02 01 02 38 15", "N 00 00"});
    row("reply heard without its request", {"R 01 03 02 01 02 38 15", "Q 01 03 00 00 00 08 44 0C"});
    row("frame cut by the silence", {"Q 01 03 00 00 00 08 44 0C", "N 01 03 02 01"});
}

void TestListen::framing()
{
    QFETCH(QString, stream);
    QFETCH(QString, pieces);
    const QByteArray bytes = hex(stream);
    const int quiet[] = {int(bytes.size())};
    const Framing f = frameBytes(bytes, {}, quiet);
    QCOMPARE(piecesText(bytes, f), pieces);
    QCOMPARE(f.consumed, bytes.size());
}

// No silence yet: a frame begun is held back, whole frames before it are given.
void TestListen::waitsForMore()
{
    const QByteArray bytes = hex("01 03 00 00 00 08 44 0C 01 03 02 01");
    const Framing f = frameBytes(bytes, {}, {});
    QCOMPARE(piecesText(bytes, f), QStringLiteral("Q 01 03 00 00 00 08 44 0C"));
    QCOMPARE(f.consumed, 8);
    QCOMPARE(f.state.request, hex("01 03 00 00 00 08 44 0C"));
}

// The same stream in pieces as an adapter delivers it: the same frames.
void TestListen::inPieces_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<int>("step");
    const char *exchange = "11 10 00 01 00 02 04 00 0A 01 02 C6 F0 11 10 00 01 00 02 12 98 FF "
                           "11 03 00 6B 00 03 76 87 11 03 06 02 2B 00 00 00 64 C8 BA";
    for (int step : {1, 3, 7, 16})
        QTest::addRow("%d bytes at a time", step) << QString::fromLatin1(exchange) << step;
}

void TestListen::inPieces()
{
    QFETCH(QString, stream);
    QFETCH(int, step);
    const QByteArray all = hex(stream);
    QByteArray held;
    FramerState state;
    QStringList seen;
    for (int i = 0; i < all.size(); i += step) {
        held += all.mid(i, step);
        const bool last = i + step >= all.size();
        const int quiet[] = {int(held.size())};
        const Framing f =
            frameBytes(held, state, last ? std::span<const int>(quiet) : std::span<const int>());
        if (const QString t = piecesText(held, f); !t.isEmpty())
            seen << t;
        state = f.state;
        held.remove(0, f.consumed);
    }
    QVERIFY(held.isEmpty());
    QCOMPARE(
        seen.join(QStringLiteral(" | ")),
        QStringLiteral("Q 11 10 00 01 00 02 04 00 0A 01 02 C6 F0 | R 11 10 00 01 00 02 12 98 "
                       "| N FF | Q 11 03 00 6B 00 03 76 87 | R 11 03 06 02 2B 00 00 00 64 C8 BA"));
}

QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
