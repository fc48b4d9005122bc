#include "modbus/modbus.h"
#include "text/edition.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::modbus;

static QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Hex text as the receive handler builds it: "XX " for every byte.
static QString text(const char *spaced)
{
    const QByteArray b = hex(spaced);
    QString t;
    for (char c : b)
        t += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return t;
}

// Replies to the read request. Their CRCs come from a separate bitwise implementation
// (not this program's), checked against the published vectors of crc().
static const char *const kReply = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";
static const char *const kReply7 = "01 03 02 04 D2 3A D9";
static const char *const kRead1 = "01 03 00 00 00 08 44 0C";

class TestModbus : public QObject
{
    Q_OBJECT
private slots:
    void crc_data();
    void crc();
    void addCrcLeavesInput();
    void requests_data();
    void requests();
    void hexText_data();
    void hexText();
    void address_data();
    void address();
    void check_data();
    void check();
    void decode_data();
    void decode();
};

void TestModbus::crc_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("read 1") << hex("01 03 00 00 00 08") << hex("01 03 00 00 00 08 44 0C");
    QTest::newRow("read 5") << hex("05 03 00 00 00 08") << hex("05 03 00 00 00 08 45 88");
    QTest::newRow("write 2") << hex("00 06 00 00 00 02") << hex("00 06 00 00 00 02 09 DA");
    QTest::newRow("write 1") << hex("00 06 00 00 00 01") << hex("00 06 00 00 00 01 49 DB");
    QTest::newRow("read 10 regs") << hex("01 03 00 00 00 0A") << hex("01 03 00 00 00 0A C5 CD");
    QTest::newRow("slave 8 read") << hex("08 03 00 00 00 0A") << hex("08 03 00 00 00 0A C5 54");
    QTest::newRow("slave 8 write") << hex("08 06 00 00 00 00") << hex("08 06 00 00 00 00 89 53");
    QTest::newRow("exception") << hex("01 83 02") << hex("01 83 02 C0 F1");
}

void TestModbus::crc()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, frame);
    QCOMPARE(Add_CRC(message, quint8(message.size() - 1)), frame);
    QCOMPARE(crc16("123456789"), quint16(0x4B37));
}

void TestModbus::addCrcLeavesInput()
{
    const QByteArray message = hex("01 03 00 00 00 08 FF FF");
    const QByteArray copy = message;
    const QByteArray frame = Add_CRC(message, 5);
    QCOMPARE(frame, hex(kRead1));
    QCOMPARE(message, copy);
}

void TestModbus::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read 1") << readRequest(1) << hex(kRead1);
    QTest::newRow("read 5") << readRequest(5) << hex("05 03 00 00 00 08 45 88");
    QTest::newRow("write 2") << writeAddressRequest(2) << hex("00 06 00 00 00 02 09 DA");
    QTest::newRow("write 1") << writeAddressRequest(1) << hex("00 06 00 00 00 01 49 DB");
}

void TestModbus::requests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request, expected);
}

void TestModbus::hexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("00") << hex("00") << "00 ";
    QTest::newRow("0A") << hex("0A") << "0A ";
    QTest::newRow("FF") << hex("FF") << "FF ";
    QTest::newRow("frame") << hex(kRead1) << "01 03 00 00 00 08 44 0C ";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestModbus::hexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QString t = QStringLiteral("AB ");
    Append_Hex(t, bytes);
    QCOMPARE(t, QStringLiteral("AB ") + expected);
    QCOMPARE(bytesFromHex(expected), std::optional<QByteArray>(bytes));
}

void TestModbus::address_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("address"); // -1: refused
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("255") << "255" << 255;
    QTest::newRow("blanks") << "  17 " << 17;
    QTest::newRow("leading zero") << "007" << 7;
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blank") << "   " << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("plus") << "+1" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("hex") << "0x10" << -1;
    QTest::newRow("inner blank") << "1 2" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("many zeros") << "0001" << 1;
    QTest::newRow("1234") << "1234" << -1;
    QTest::newRow("huge") << "99999999999999999999" << -1;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << -1;
}

void TestModbus::address()
{
    QFETCH(QString, typed);
    QFETCH(int, address);
    const std::optional<quint8> parsed = parseAddress(typed);
    QCOMPARE(parsed.has_value(), address >= 0);
    if (parsed)
        QCOMPARE(int(*parsed), address);
}

void TestModbus::check_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exceptionCode");

    const QString reply = text(kReply);
    const QString read = text(kRead1);
    const QString write = text("00 06 00 00 00 02 09 DA");
    for (const Edition *e : {&english(), &chinese()}) {
        const char *tag = e == &english() ? "english" : "chinese";
        auto row = [&](const char *name, const QString &sent, const QString &received,
                       ReplyStatus status, int code = -1) {
            QTest::addRow("%s/%s", tag, name) << e << sent << received << int(status) << code;
        };
        row("21 bytes", read, reply, ReplyStatus::Good);
        row("20 bytes", read, reply.left(60), ReplyStatus::Incomplete);
        row("22 bytes", read, reply + "00 ",
            e == &english() ? ReplyStatus::Good : ReplyStatus::WrongLength);
        row("23 bytes", read, reply + "00 00 ", ReplyStatus::WrongLength);
        row("7 byte frame, 15 after it", read, text(kReply7) + reply.left(45),
            e == &english() ? ReplyStatus::Good : ReplyStatus::WrongLength);
        row("7 bytes", read, text(kReply7), ReplyStatus::Good);
        row("8 byte echo", write, write, ReplyStatus::Good);
        row("echo cut", write, write.left(21), ReplyStatus::Incomplete);
        row("echo bad crc", write, text("00 06 00 00 00 02 09 DB"), ReplyStatus::BadCrc);
        row("other address", read,
            text("02 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 42 48"),
            ReplyStatus::WrongAddress);
        row("other function", read,
            text("01 04 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55 2C"),
            ReplyStatus::WrongFunction);
        row("exception", read, text("01 83 02 C0 F1"), ReplyStatus::Exception, 2);
        row("exception to write", write, text("00 86 03 53 A1"), ReplyStatus::Exception, 3);
        row("exception cut", read, text("01 83 02"), ReplyStatus::Incomplete);
        row("bad crc", read, reply.left(60) + "0D ", ReplyStatus::BadCrc);
        row("byte count too big", read,
            text("01 03 12 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C"),
            ReplyStatus::Incomplete);
        row("empty", read, QString(), ReplyStatus::NothingReceived);
        row("one byte", read, text("01"), ReplyStatus::Incomplete);
    }
}

void TestModbus::check()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, sent);
    QFETCH(QString, received);
    QFETCH(int, status);
    QFETCH(int, exceptionCode);
    const ReplyCheck result = checkReply(sent, received, edition->checkLengths);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.exceptionCode, exceptionCode);
}

void TestModbus::decode_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QStringList>("shown"); // "-": that display is left alone

    const Edition *en = &english();
    auto row = [](const char *name, const Edition *e, const char *reply, const char *point,
                  const QStringList &shown) {
        QTest::newRow(name) << e << text(reply) << QString::fromUtf8(point) << shown;
    };
    row("typical", en, kReply, ".", {"12.34V", "1.50A", "25℃"});
    row("zeros", en, "01 03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E4 59", ".",
        {"0.00V", "0.00A", "0℃"});
    row("max voltage, 127", en, "01 03 10 FF FF 00 96 00 7F 00 00 00 00 00 00 00 00 00 00 08 EB",
        ".", {"655.35V", "1.50A", "127℃"});
    row("128", en, "01 03 10 04 D2 00 96 00 80 00 00 00 00 00 00 00 00 00 00 D5 92", ".",
        {"12.34V", "1.50A", "-128℃"});
    row("251", en, "01 03 10 04 D2 00 96 00 FB 00 00 00 00 00 00 00 00 00 00 5A 77", ".",
        {"12.34V", "1.50A", "-5℃"});
    row("255", en, "01 03 10 04 D2 00 96 00 FF 00 00 00 00 00 00 00 00 00 00 4F 47", ".",
        {"12.34V", "1.50A", "-1℃"});
    row("256", en, "01 03 10 04 D2 00 96 01 00 00 00 00 00 00 00 00 00 00 00 81 93", ".",
        {"12.34V", "1.50A", "256℃"});
    row("65531", en, "01 03 10 04 D2 00 96 FF FB 00 00 00 00 00 00 00 00 00 00 0D 62", ".",
        {"12.34V", "1.50A", "-5℃"});
    row("German", en, kReply, ",", {"12,34V", "1,50A", "25℃"});
    row("7 bytes: voltage only", &chinese(), kReply7, ".", {"12.34V", "-", "-"});
    row("22 bytes, english", en,
        "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C 00", ".",
        {"12.34V", "1.50A", "25℃"});
    row("22 bytes, chinese", &chinese(),
        "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C 00", ".", {"-", "-", "-"});
    row("write echo", en, "00 06 00 00 00 02 09 DA", ".", {"-", "-", "-"});
}

void TestModbus::decode()
{
    QFETCH(const Edition *, edition);
    QFETCH(QString, received);
    QFETCH(QString, decimalPoint);
    QFETCH(QStringList, shown);
    const Readings r = decodeReply(received, edition->decodeLengths, decimalPoint);
    const std::optional<QString> got[] = {r.voltage, r.current, r.temperature};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(got[i].value_or(QStringLiteral("-")), shown[i]);
}

QTEST_GUILESS_MAIN(TestModbus)
#include "tst_modbus.moc"
