// Modbus frames, CRC, hexadecimal text, the reply check and decoding, against independent vectors.
#include "modbus/linesettings.h"
#include "modbus/meter.h"
#include "modbus/number.h"
#include "text/edition.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::modbus;

// Checks the Modbus code from plain bytes up to displayed text: CRC and request frames first, then
// hexadecimal text and typed fields, then the verdict on a reply and the readings decoded from it.
// Most tests are a pair, where a function ending in _data fills a table and its partner runs once
// for each row. Frames are written as spaced hex and turned into bytes by one helper, so expected
// bytes stand as literals and not as output of the code under test. The tests share only constant
// frames, so no test depends on another having run.
Q_DECLARE_METATYPE(corvane::modbus::NumberRule)

static QByteArray hex(const char *spaced)
{
    // Two digits make one byte, so "01 03" gives the two bytes 0x01 and 0x03. The blanks are there
    // for the reader only.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// Replies to the read request. Their CRCs come from a separate bitwise implementation
// (not this program's), checked against the published vectors of crc().
static const char *const kReply = "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C";
// A reply with a single register: byte count 2, data 04 D2, so 3 + 2 + 2 = 7 bytes in all.
static const char *const kReply7 = "01 03 02 04 D2 3A D9";
// Asks address 1, with function 3, for 8 registers from register 0. A full answer therefore has 3
// + 16 + 2 = 21 bytes, the length of kReply.
static const char *const kRead1 = "01 03 00 00 00 08 44 0C";

// Qt Test runs the private slots in the order they are declared and pairs x_data() with x() by
// name alone. Renaming one without the other leaves the test with no rows to fetch from.
// addCrcLeavesInput() has no table and runs once.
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
    void lineFields_data();
    void lineFields();
    void numberRule_data();
    void numberRule();
    void check_data();
    void check();
    void decode_data();
    void decode();
};

void TestModbus::crc_data()
{
    // The frame is the message with its CRC appended, low byte first: a CRC of 0x0C44 ends the
    // first row as 44 0C.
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
    // The second argument is the index of the last byte the CRC covers, not a length: a 6 byte
    // message passes 5 and comes back as 8 bytes.
    QCOMPARE(withCrc(message, quint8(message.size() - 1)), frame);
    // 0x4B37 is the published check value of CRC-16/MODBUS for these nine ASCII digits. It tests
    // the number itself, apart from the byte order used in a frame.
    QCOMPARE(crc16("123456789"), quint16(0x4B37));
}

void TestModbus::addCrcLeavesInput()
{
    // Here the message already has two bytes where the CRC belongs. With 5 as the last index, FF
    // FF must be replaced by 44 0C and the result stay 8 bytes long, not grow to 10.
    const QByteArray message = hex("01 03 00 00 00 08 FF FF");
    const QByteArray copy = message;
    const QByteArray frame = withCrc(message, 5);
    QCOMPARE(frame, hex(kRead1));
    // QByteArray shares its data between copies until one is written to, so this would also catch
    // a write that bypassed that sharing only if copy kept its own bytes; what it settles is that
    // message still equals its earlier value.
    QCOMPARE(message, copy);
}

void TestModbus::requests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("read 1") << meter::readRequest(1) << hex(kRead1);
    QTest::newRow("read 5") << meter::readRequest(5) << hex("05 03 00 00 00 08 45 88");
    // The argument is the new address and travels as the value written to register 0. The frame's
    // own address byte is 00 in both write rows.
    QTest::newRow("write 2") << meter::writeAddressRequest(2) << hex("00 06 00 00 00 02 09 DA");
    QTest::newRow("write 1") << meter::writeAddressRequest(1) << hex("00 06 00 00 00 01 49 DB");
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
    // Each byte gives two uppercase digits and a blank, the last byte included, so the text of a
    // frame ends in a blank and further bytes can be appended directly.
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
    // Starting from text that is not empty shows that appendHex() adds to the string and does not
    // replace it.
    QString t = QStringLiteral("AB ");
    appendHex(t, bytes);
    QCOMPARE(t, QStringLiteral("AB ") + expected);
    // The namespace is spelled out because inside this class the plain name hexText finds the test
    // slot first.
    QCOMPARE(modbus::hexText(bytes), expected);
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
    // One past what a quint8 holds: it must be refused, not wrapped round to 0.
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blank") << "   " << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("plus") << "+1" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("hex") << "0x10" << -1;
    QTest::newRow("inner blank") << "1 2" << -1;
    QTest::newRow("letters") << "abc" << -1;
    // Leading zeros do not count against the number, so four digits pass here, while 1234 in the
    // next row fails for its value and not its length.
    QTest::newRow("many zeros") << "0001" << 1;
    QTest::newRow("1234") << "1234" << -1;
    QTest::newRow("huge") << "99999999999999999999" << -1;
    // Unicode counts this character as a digit, and so does QChar::isDigit(). Only 0 to 9 may be
    // taken, which the fullwidth digit below checks as well.
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << -1;
    // As the window's Slave ID fields take them: blanks of any kind around, nothing else.
    QTest::newRow("blank after") << "3 " << 3;
    QTest::newRow("letters after") << "3x" << -1;
    QTest::newRow("tab and line end") << "\t3\n" << 3;
    QTest::newRow("no-break space") << QString(QChar(0x00A0)) + "3" << 3;
    QTest::newRow("ideographic space") << QString(QChar(0x3000)) + "3" << 3;
    QTest::newRow("fullwidth digit") << QString(QChar(0xFF13)) << -1;
    QTest::newRow("minus zero") << "-0" << -1;
}

void TestModbus::address()
{
    QFETCH(QString, typed);
    QFETCH(int, address);
    const std::optional<quint8> parsed = parseAddress(typed);
    // A failed QCOMPARE leaves the function, so acceptance is settled before the value is looked
    // at. Refused rows have no value to read, hence the test that follows.
    QCOMPARE(parsed.has_value(), address >= 0);
    if (parsed)
        QCOMPARE(int(*parsed), address);
}

// The baud, data bits and stop bits as the window's lists and ports.txt give them.
void TestModbus::lineFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: refused
    const struct {
        const char *field;
        const char *text;
        int value;
    } rows[] = {
        {"baud", "9600", 9600},
        {"baud", "9600 ", 9600},
        {"baud", " 9600", 9600},
        {"baud", "+9600", -1},
        {"baud", "09600", 9600},
        {"baud", "9600x", -1},
        {"baud", "0", -1},
        {"baud", "000000009", 9},
        {"baud", "0000000009", -1},
        {"baud", "999999999", 999999999},
        {"baud", "-9600", -1},
        {"baud", "", -1},
        {"baud", "\t9600\r\n", 9600},
        {"baud", "9 600", -1},
        {"baud", "9600.0", -1},
        {"data bits", "8", 8},
        {"data bits", "8 ", 8},
        {"data bits", "+8", -1},
        {"data bits", "08", -1},
        {"data bits", "8x", -1},
        {"data bits", "4", -1},
        {"data bits", "9", -1},
        {"data bits", "5", 5},
        {"stop bits", "1", 1},
        {"stop bits", "2 ", 2},
        {"stop bits", "+1", -1},
        {"stop bits", "01", -1},
        {"stop bits", "1x", -1},
        {"stop bits", "3", -1},
        {"stop bits", "0", -1},
    };
    // The field and the text form the row's name, so a failure shows exactly what was typed,
    // blanks included. The rows hold two limits: a baud rate has at most nine digits, leading
    // zeros counted (000000009 is 9, one more zero is refused), while data bits and stop bits take
    // a single digit.
    for (const auto &r : rows)
        QTest::addRow("%s '%s'", r.field, r.text) << r.field << r.text << r.value;
    // Stands apart from the table because its text is built from a QChar, while the table holds
    // plain C strings.
    QTest::newRow("baud, no-break space") << "baud" << QString(QChar(0x00A0)) + "9600" << 9600;
}

void TestModbus::lineFields()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, value);
    // The three parsers do not share a result type, so each result is brought to an optional int
    // before one comparison serves them all.
    std::optional<int> read;
    if (field == QLatin1String("baud")) {
        read = parseBaud(text);
    } else if (field == QLatin1String("data bits")) {
        read = parseDataBits(text);
    } else {
        const std::optional<StopBits> stop = parseStopBits(text);
        // Relies on the StopBits values for one and two stop bits converting to 1 and 2.
        // Renumbering that enum would fail these rows.
        read = stop ? std::optional<int>(int(*stop)) : std::nullopt;
    }
    // No accepted value is negative, so -1 can stand for a refusal without being mistaken for a
    // number.
    QCOMPARE(read.value_or(-1), value);
}

// Each part of a rule for reading a number on its own, from 0 to 300 unless said.
void TestModbus::numberRule_data()
{
    QTest::addColumn<QString>("text");
    // NumberRule can be a column because Q_DECLARE_METATYPE makes it known to Qt's type system.
    // That macro has to stay at global scope, outside the namespaces.
    QTest::addColumn<NumberRule>("rule");
    QTest::addColumn<double>("value"); // -1: refused
    const NumberRule plain{.low = 0, .high = 300};
    // Each copy departs from plain in one part, so a failing row points to that part. The
    // exception is negative, which needs both a sign and a lowest value below 0.
    NumberRule none = plain, ascii = plain, before = plain, sign = plain, digits = plain,
               fraction = plain, leading = plain, negative = plain;
    none.blanks = Blanks::None;
    ascii.blanks = Blanks::AsciiAround;
    before.blanks = Blanks::SpacesBefore;
    sign.sign = negative.sign = true;
    negative.low = -5;
    digits.mostDigits = 3;
    fraction.fraction = true;
    leading.leading = true;
    const QString nbsp(QChar(0x00A0));
    QTest::newRow("around: no-break space") << nbsp + "7" + nbsp << plain << 7.0;
    QTest::newRow("around: inner blank") << "1 2" << plain << -1.0;
    QTest::newRow("none: a blank") << "7 " << none << -1.0;
    QTest::newRow("none: digits") << "007" << none << 7.0;
    QTest::newRow("ascii: tab and line end") << "\t7\r\n" << ascii << 7.0;
    QTest::newRow("ascii: no-break space") << nbsp + "7" << ascii << -1.0;
    QTest::newRow("spaces before: tab") << "\t 7" << before << 7.0;
    QTest::newRow("spaces before: line end") << "\n7" << before << -1.0;
    QTest::newRow("spaces before: one after") << "7 " << before << -1.0;
    QTest::newRow("no sign: plus") << "+7" << plain << -1.0;
    QTest::newRow("sign: plus") << "+7" << sign << 7.0;
    // The sign is allowed here but the lowest value is still 0, so the range refuses -7. The next
    // row lowers it to -5, and -5 itself passes because the limit is included.
    QTest::newRow("sign: minus below the lowest") << "-7" << sign << -1.0;
    QTest::newRow("sign: minus") << "-5" << negative << -5.0;
    QTest::newRow("sign: alone") << "-" << negative << -1.0;
    QTest::newRow("sign: two") << "+-3" << negative << -1.0;
    QTest::newRow("digits: three") << "007" << digits << 7.0;
    // The limit counts digits as typed, not the size of the number: 0007 is still 7 but has four
    // of them.
    QTest::newRow("digits: four") << "0007" << digits << -1.0;
    QTest::newRow("any digits") << QString(40, QLatin1Char('0')) + "7" << plain << 7.0;
    QTest::newRow("past the highest") << "301" << plain << -1.0;
    // 400 nines exceed the largest double, about 1.8e308, so the upper limit must hold even when
    // the number cannot be represented.
    QTest::newRow("huge") << QString(400, QLatin1Char('9')) << plain << -1.0;
    QTest::newRow("no fraction: point") << "2.5" << plain << -1.0;
    QTest::newRow("fraction") << "2.5" << fraction << 2.5;
    QTest::newRow("fraction: point last") << "3." << fraction << 3.0;
    QTest::newRow("fraction: point first") << ".5" << fraction << 0.5;
    QTest::newRow("fraction: point alone") << "." << fraction << -1.0;
    QTest::newRow("fraction: exponent") << "1e2" << fraction << -1.0;
    QTest::newRow("leading: what follows") << "12abc" << leading << 12.0;
    // With leading set, text that does not begin with a number reads as 0 and is not refused. The
    // range still applies, as 301x shows.
    QTest::newRow("leading: no number") << "abc" << leading << 0.0;
    QTest::newRow("leading: past the highest") << "301x" << leading << -1.0;
    QTest::newRow("empty") << "" << plain << -1.0;
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << plain << -1.0;
}

void TestModbus::numberRule()
{
    QFETCH(QString, text);
    QFETCH(NumberRule, rule);
    QFETCH(double, value);
    // A refusal becomes -1, which no row uses as a number to be read; the one negative result
    // expected is -5.
    QCOMPARE(readNumber(text, rule).value_or(-1.0), value);
}

void TestModbus::check_data()
{
    QTest::addColumn<const Edition *>("edition");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // Stored as int, as check() compares it, so Cause needs no registration as a column type.
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("value");    // the address, function or exception code named
    QTest::addColumn<int>("expected"); // bytes of the reply the check expected

    const QByteArray reply = hex(kReply);
    const QByteArray read = hex(kRead1);
    const QByteArray write = hex("00 06 00 00 00 02 09 DA");
    // Every case runs once for each edition, and the program name in front tells the rows apart.
    // The table keeps the pointer, so the editions must still exist when check() runs.
    for (const Edition *e : editions()) {
        const bool en = e->trailingByte;
        auto row = [&](const char *name, const QByteArray &request, const QByteArray &received,
                       Cause cause, int value = 0, int expected = -1) {
            // Unless a row says otherwise, the expected length follows from the request alone,
            // whatever came back: the 7 byte reply to a read still expects the full length.
            if (expected < 0)
                expected = responseLength(request);
            QTest::addRow("%s/%s", e->program, name)
                << e << request << received << int(cause) << value << expected;
        };
        row("21 bytes", read, reply, Cause::Good);
        // The byte count must fit the length (a sound frame followed by zero bytes passes a
        // CRC over the whole).
        row("21 bytes, byte count 18, crc right", read,
            hex("01 03 12 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 A7 6C"),
            Cause::WrongLength);
        row("21 bytes, byte count 2, crc right", read,
            hex("01 03 02 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 AA A9"),
            Cause::WrongLength);
        // 7 + 14 = 21 bytes, the full length of a read reply. A CRC run over a frame and its own
        // CRC ends at 0, and zero bytes keep it there, so the last 00 00 matches. Only the byte
        // count, 2 where 16 is needed, gives the reply away.
        row("7 byte frame, 14 zero bytes after it", read, hex(kReply7) + QByteArray(14, '\0'),
            Cause::WrongLength);
        row("5A 00 frame, 14 zero bytes after it", read,
            hex("01 03 02 5A 00 82 E4") + QByteArray(14, '\0'), Cause::WrongLength);
        row("7 byte frame, 15 zero bytes after it", read, hex(kReply7) + QByteArray(15, '\0'),
            Cause::WrongLength);
        // 01 03 00 20 F0 is a complete frame of 5 bytes without data. The two zeros bring it to
        // the accepted length of 7, which a byte count of 0 does not fit.
        row("7 bytes, byte count 0", read, hex("01 03 00 20 F0 00 00"), Cause::WrongLength);
        // The byte after the frame may have any value, but only where the edition sets
        // trailingByte; elsewhere the same 22 bytes have the wrong length.
        row("22 bytes, 55 last", read, reply + hex("55"), en ? Cause::Good : Cause::WrongLength);
        row("20 bytes", read, reply.left(20), Cause::Incomplete);
        row("22 bytes", read, reply + hex("00"), en ? Cause::Good : Cause::WrongLength);
        row("23 bytes", read, reply + hex("00 00"), Cause::WrongLength);
        // The byte count is wrong here too, yet the cause is BadCrc: a failed CRC is reported
        // ahead of a byte count that does not fit.
        row("7 byte frame, 14 after it", read, hex("01 03 02 12 34 B5 33") + reply.left(14),
            Cause::BadCrc);
        row("7 byte frame, 15 after it", read, hex(kReply7) + reply.left(15), Cause::BadCrc);
        row("7 bytes", read, hex(kReply7), Cause::Good);
        // Byte count and CRC are both right for 8 bytes, but a read accepts only the short length
        // of 7 or the full one.
        row("8 bytes to a read", read, hex("01 03 03 04 D2 00 58 EF"), Cause::WrongLength);
        row("8 byte echo", write, write, Cause::Good);
        // The CRC is right in this row and the next. A write is confirmed only by the same
        // register and the same value coming back.
        row("echo of another value", write, hex("00 06 00 00 00 03 C8 1A"), Cause::EchoDiffers);
        row("echo of another register", write, hex("00 06 00 01 00 02 58 1A"), Cause::EchoDiffers);
        row("echo cut", write, write.left(7), Cause::Incomplete);
        // One byte after the frame is tolerated for the read reply only.
        row("echo and a zero byte", write, write + hex("00"), Cause::WrongLength);
        row("echo and a byte", write, write + hex("55"), Cause::WrongLength);
        row("echo bad crc", write, hex("00 06 00 00 00 02 09 DB"), Cause::BadCrc);
        row("crc low byte wrong", read, reply.left(19) + hex("07 0C"), Cause::BadCrc);
        row("crc high byte wrong", read, reply.left(19) + hex("06 0D"), Cause::BadCrc);
        row("other address", read,
            hex("02 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 42 48"),
            Cause::WrongAddress, 2);
        // With a failed CRC the address byte cannot be relied on, so BadCrc comes before
        // WrongAddress and no address is named.
        row("other address, bad crc", read,
            hex("02 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C"), Cause::BadCrc);
        row("other function", read,
            hex("01 04 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55 2C"),
            Cause::WrongFunction, 4);
        row("exception", read, hex("01 83 02 C0 F1"), Cause::Exception, 2);
        // An exception carries the request's function with the top bit set, so a read (03) is
        // refused with 83. 86 belongs to a write and is reported as another function, with the
        // whole byte 0x86 as the value.
        row("exception to another function", read, hex("01 86 02 C3 A1"), Cause::WrongFunction,
            0x86);
        row("exception to write", write, hex("00 86 03 53 A1"), Cause::Exception, 3);
        // The 83 already marks an exception, so the length expected is that of an exception frame
        // and not of a read reply. The 0 is passed only to reach the last argument.
        row("exception cut", read, hex("01 83 02"), Cause::Incomplete, 0, kExceptionLength);
        // A sound exception frame with bytes after it is still the exception.
        row("exception and a zero byte", read, hex("01 83 02 C0 F1 00"), Cause::Exception, 2);
        row("exception and a byte", read, hex("01 83 02 C0 F1 55"), Cause::Exception, 2);
        row("exception and two bytes", read, hex("01 83 02 C0 F1 55 55"), Cause::Exception, 2);
        row("exception to write, and a byte", write, hex("00 86 03 53 A1 55"), Cause::Exception, 3);
        row("bad crc", read, reply.left(20) + hex("0D"), Cause::BadCrc);
        row("empty", read, QByteArray(), Cause::NoReply);
        row("one byte", read, hex("01"), Cause::Incomplete);
        // Nothing answers a request that was not made, even at a length a read accepts.
        row("7 byte frame, no request", QByteArray(), hex("00 00 02 12 34 88 B7"),
            Cause::WrongLength);
    }
}

void TestModbus::check()
{
    QFETCH(const Edition *, edition);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, cause);
    QFETCH(int, value);
    QFETCH(int, expected);
    // The edition enters the check only through trailingByte. Cause, value and expected length are
    // all compared, so a good reply must also leave value at 0.
    const ReplyCheck r = checkReply(request, reply, meter::replyRule(edition->trailingByte));
    QCOMPARE(int(r.cause), cause);
    QCOMPARE(int(r.value), value);
    QCOMPARE(r.expected, expected);
}

void TestModbus::decode_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("decimalPoint");
    QTest::addColumn<QStringList>("shown"); // "-": the reply does not carry that reading

    auto row = [](const char *name, const char *reply, const char *point,
                  const QStringList &shown) {
        QTest::newRow(name) << hex(reply) << QString::fromUtf8(point) << shown;
    };
    // Voltage and current are sent in hundredths and temperature in whole degrees: 04 D2 is 1234,
    // shown as 12.34V, 00 96 is 150, shown as 1.50A, and 00 19 is 25.
    row("typical", kReply, ".", {"12.34V", "1.50A", "25℃"});
    row("zeros", "01 03 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 E4 59", ".",
        {"0.00V", "0.00A", "0℃"});
    row("max voltage, 127", "01 03 10 FF FF 00 96 00 7F 00 00 00 00 00 00 00 00 00 00 08 EB", ".",
        {"655.35V", "1.50A", "127℃"});
    // Temperatures from 128 to 255 are read as a signed byte: 128 - 256 = -128, and 251 gives -5.
    // From 256 up the whole register counts as a signed 16 bit number, so 256 stays 256 and 65531
    // - 65536 = -5.
    row("128", "01 03 10 04 D2 00 96 00 80 00 00 00 00 00 00 00 00 00 00 D5 92", ".",
        {"12.34V", "1.50A", "-128℃"});
    row("251", "01 03 10 04 D2 00 96 00 FB 00 00 00 00 00 00 00 00 00 00 5A 77", ".",
        {"12.34V", "1.50A", "-5℃"});
    row("255", "01 03 10 04 D2 00 96 00 FF 00 00 00 00 00 00 00 00 00 00 4F 47", ".",
        {"12.34V", "1.50A", "-1℃"});
    row("256", "01 03 10 04 D2 00 96 01 00 00 00 00 00 00 00 00 00 00 00 81 93", ".",
        {"12.34V", "1.50A", "256℃"});
    row("65531", "01 03 10 04 D2 00 96 FF FB 00 00 00 00 00 00 00 00 00 00 0D 62", ".",
        {"12.34V", "1.50A", "-5℃"});
    row("German", kReply, ",", {"12,34V", "1,50A", "25℃"});
    // decode() takes the readings from fixed places and does not look at the byte count. Refusing
    // such a reply is the task of checkReply(), which reports WrongLength for the same bytes.
    row("fixed positions, byte count wrong",
        "01 03 12 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 A7 6C", ".",
        {"12.34V", "1.50A", "25℃"});
    // Two data bytes hold the voltage only. The other readings must be absent, not 0, which would
    // look like a measurement.
    row("7 bytes: voltage only", kReply7, ".", {"12.34V", "-", "-"});
    row("22 bytes", "01 03 10 04 D2 00 96 00 19 00 00 00 00 00 00 00 00 00 00 06 0C 00", ".",
        {"12.34V", "1.50A", "25℃"});
    row("write echo", "00 06 00 00 00 02 09 DA", ".", {"-", "-", "-"});
}

void TestModbus::decode()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, decimalPoint);
    QFETCH(QStringList, shown);
    // decode() needs the request as well, so a matching one is picked by the reply's function
    // byte. Every row must therefore have at least two bytes.
    const QByteArray request =
        quint8(reply[1]) == kWriteSingleRegister ? hex("00 06 00 00 00 02 09 DA") : hex(kRead1);
    const meter::Readings r = meter::decode(request, reply);
    // The order is that of the expected list: voltage, current, temperature. An absent reading is
    // tested before it is dereferenced and becomes "-".
    const QString got[] = {
        r.voltage ? meter::voltageText(*r.voltage, decimalPoint) : QStringLiteral("-"),
        r.current ? meter::currentText(*r.current, decimalPoint) : QStringLiteral("-"),
        r.temperature ? meter::temperatureText(*r.temperature) : QStringLiteral("-"),
    };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(got[i], shown[i]);
}

// Runs without a GUI application, so no display is needed. The include after it brings in the moc
// output, which a Q_OBJECT class declared in a .cpp file requires.
QTEST_GUILESS_MAIN(TestModbus)
#include "tst_modbus.moc"
