// Serial server addresses and the Telnet COM port option, byte for byte. The vectors are
// written by hand from RFC 854 and RFC 2217 (IAC 255, SB 250, SE 240, WILL 251, WONT 252,
// DO 253, DONT 254; COM-PORT-OPTION 44; SET-BAUDRATE 1 with four bytes in network order,
// SET-DATASIZE 2, SET-PARITY 3 (1 none, 2 odd, 3 even, 4 mark, 5 space), SET-STOPSIZE 4
// (1, 2, 3 for 1.5); the server's answers 100 more). Those marked "ser2net" are what Debian's
// ser2net 4.3 sent, or took, on a pseudo-terminal.
#include "link/linekind.h"
#include "link/networkaddress.h"
#include "link/networkline.h"
#include "link/portline.h"
#include "link/telnet.h"

#include <QtTest>

using namespace corvane;
using namespace corvane::telnet;

// QtTest keeps the cells of its data tables by meta-type, so these types are declared before they
// are used as columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(NetworkAddress::Protocol)
Q_DECLARE_METATYPE(corvane::telnet::ComPort)
Q_DECLARE_METATYPE(corvane::telnet::Negotiation::State)

namespace {

// Takes the spaces out first, so that vectors can be written as byte pairs like the expected
// texts. shown() is the way back.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Comparing this text and not the raw bytes makes a failed QCOMPARE print both sides as readable
// hex.
QString shown(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Events as text, for readable failures: "DO 44", "SB 44 65 00 00 12 C0", "CMD F1".
QStringList eventTexts(const std::vector<Event> &events)
{
    QStringList t;
    for (const Event &e : events) {
        switch (e.kind) {
        case Event::Kind::Option: {
            // The three named verbs are tested and any other prints as DONT, so an Option event is
            // taken to carry one of the four.
            const char *verb = e.verb == kWill   ? "WILL"
                               : e.verb == kWont ? "WONT"
                               : e.verb == kDo   ? "DO"
                                                 : "DONT";
            t << QStringLiteral("%1 %2").arg(QLatin1String(verb)).arg(e.option);
            break;
        }
        case Event::Kind::Subnegotiation:
            // The option is written in decimal and the payload in hex, without the option byte: FF
            // FA 2C 6B 00 FF F0 becomes "SB 44 6B 00", where 6B is the first byte of the payload.
            t << QStringLiteral("SB %1 %2").arg(e.option).arg(shown(e.payload));
            break;
        case Event::Kind::Other:
            t << QStringLiteral("CMD %1").arg(e.verb, 2, 16, QLatin1Char('0')).toUpper();
            break;
        }
    }
    return t;
}

// ser2net's greeting on a telnet(rfc2217) accepter: WILL SGA, DO SGA, WILL ECHO, DONT ECHO,
// DO BINARY, WILL BINARY, DO COM-PORT-OPTION.
const char *const kSer2netGreeting =
    "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C";

} // namespace

// The tests go from the address text through single commands, escaping and decoding to negotiation
// and whole settings. Those that read bytes start with a new Decoder, because it carries an
// unfinished command from one call to the next and would let one row disturb another.
class TestTelnet : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void commands_data();
    void commands();
    void escape_data();
    void escape();
    void decode_data();
    void decode();
    void decodeInPieces_data();
    void decodeInPieces();
    void overlongSubnegotiation_data();
    void overlongSubnegotiation();
    void replies_data();
    void replies();
    void negotiation_data();
    void negotiation();
    void settingsCommands_data();
    void settingsCommands();
};

// network and valid are separate answers: a text can name a serial server by its scheme and still
// not parse. Where valid is false, the protocol, host and port are only fillers, as the test
// returns before it reads them.
void TestTelnet::addresses_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<NetworkAddress::Protocol>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    const auto raw = NetworkAddress::Protocol::RawTcp;
    const auto rfc = NetworkAddress::Protocol::Rfc2217;
    QTest::newRow("raw, IPv4") << "tcp://127.0.0.1:4001" << true << true << raw << "127.0.0.1"
                               << 4001;
    QTest::newRow("rfc2217, name") << "rfc2217://serial-box.example:2217" << true << true << rfc
                                   << "serial-box.example" << 2217;
    // The scheme is matched without regard to case, but the host keeps its capitals: Box1 comes
    // back as written.
    QTest::newRow("scheme in capitals")
        << "RFC2217://Box1:7000" << true << true << rfc << "Box1" << 7000;
    QTest::newRow("IPv6 in brackets") << "tcp://[::1]:4001" << true << true << raw << "::1" << 4001;
    QTest::newRow("IPv6 with a zone")
        << "rfc2217://[fe80::1%eth0]:4001" << true << true << rfc << "fe80::1%eth0" << 4001;
    QTest::newRow("highest port") << "tcp://h:65535" << true << true << raw << "h" << 65535;
    // These keep the scheme and break the rest. An IPv6 address without brackets cannot be told
    // from its port, brackets hold nothing but IPv6, and the port must be plain digits from 1 to
    // 65535, so 0, 65536 and +80 all fail.
    for (const char *bad : {"tcp://::1:4001", "tcp://[::1]4001", "tcp://[::1:4001",
                            "tcp://[127.0.0.1]:4001", "tcp://host", "tcp://host:", "tcp://:4001",
                            "tcp://host:0", "tcp://host:65536", "tcp://host:+80", "tcp://host:80/",
                            "tcp://ho st:80", "tcp://-host:80", "tcp://", "rfc2217://host:4001:5"})
        QTest::newRow(bad) << bad << true << false << raw << "" << 0;
    // Anything without one of the two schemes and both slashes counts as a serial port's name,
    // even "tcp:/host:80" with its single slash.
    for (const char *serial : {"/dev/ttyUSB0", "ttyUSB0", "COM3", "tcp:/host:80", "udp://h:1"})
        QTest::newRow(serial) << serial << false << false << raw << "" << 0;
}

void TestTelnet::addresses()
{
    QFETCH(QString, device);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QCOMPARE(lineKind(device) == LineKind::SerialServer, network);
    // The result is used without a test for null, so lineFor() must give a line for a malformed
    // address too. Its kind follows from the scheme alone, in agreement with lineKind().
    QCOMPARE(lineFor(device)->kind(), lineKind(device));
    const std::optional<NetworkAddress> a = parseNetworkAddress(device);
    QCOMPARE(a.has_value(), valid);
    // Stops here for a malformed address, since the optional is empty and must not be read.
    if (!valid)
        return;
    QTEST(a->protocol, "protocol");
    QTEST(a->host, "host");
    QTEST(int(a->port), "port");
}

void TestTelnet::commands_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("WILL COM-PORT-OPTION") << command(kWill, kComPortOption) << hex("FF FB 2C");
    QTest::newRow("DONT ECHO") << command(kDont, kEcho) << hex("FF FE 01");
    // The rate travels as four bytes, high byte first, and the other settings as one. 9600 is
    // 0x2580, hence 00 00 25 80, and 115200 is 0x1C200, hence 00 01 C2 00. A value byte of 0xFF is
    // doubled, or the receiver would take it for the start of a command; 0x00FF00FF has two of
    // them and grows from four bytes to six.
    const struct {
        const char *name;
        ComPort c;
        quint32 value;
        const char *bytes;
    } rows[] = {
        {"baud 9600", ComPort::SetBaudRate, 9600, "FF FA 2C 01 00 00 25 80 FF F0"},
        // ser2net: set the pty to 4800 and answered FF FA 2C 65 00 00 12 C0 FF F0.
        {"baud 4800", ComPort::SetBaudRate, 4800, "FF FA 2C 01 00 00 12 C0 FF F0"},
        {"baud 115200", ComPort::SetBaudRate, 115200, "FF FA 2C 01 00 01 C2 00 FF F0"},
        // ser2net: took 255 and answered with the 0xFF doubled, FF FA 2C 65 00 00 00 FF FF FF F0.
        {"baud 255, IAC doubled", ComPort::SetBaudRate, 255, "FF FA 2C 01 00 00 00 FF FF FF F0"},
        {"baud 16711935", ComPort::SetBaudRate, 0x00FF00FF, "FF FA 2C 01 00 FF FF 00 FF FF FF F0"},
        {"data bits 8", ComPort::SetDataSize, 8, "FF FA 2C 02 08 FF F0"},
        {"data bits 7", ComPort::SetDataSize, 7, "FF FA 2C 02 07 FF F0"},
        {"parity none", ComPort::SetParity, quint32(telnet::Parity::None), "FF FA 2C 03 01 FF F0"},
        {"parity odd", ComPort::SetParity, quint32(telnet::Parity::Odd), "FF FA 2C 03 02 FF F0"},
        {"parity even", ComPort::SetParity, quint32(telnet::Parity::Even), "FF FA 2C 03 03 FF F0"},
        {"parity mark", ComPort::SetParity, quint32(telnet::Parity::Mark), "FF FA 2C 03 04 FF F0"},
        {"parity space", ComPort::SetParity, quint32(telnet::Parity::Space),
         "FF FA 2C 03 05 FF F0"},
        {"stop bits 1", ComPort::SetStopSize, quint32(StopSize::One), "FF FA 2C 04 01 FF F0"},
        {"stop bits 2", ComPort::SetStopSize, quint32(StopSize::Two), "FF FA 2C 04 02 FF F0"},
        {"stop bits 1.5", ComPort::SetStopSize, quint32(StopSize::OneAndHalf),
         "FF FA 2C 04 03 FF F0"},
    };
    // The commands are built here, while the table is filled, so the test function only compares
    // two byte strings.
    for (const auto &r : rows)
        QTest::newRow(r.name) << comPortCommand(r.c, r.value) << hex(r.bytes);
}

void TestTelnet::commands()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(shown(bytes), shown(expected));
}

void TestTelnet::escape_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("no 0xFF") << hex("01 03 00 00 00 08 44 0C") << hex("01 03 00 00 00 08 44 0C");
    // ser2net: the pty got 01 FF 0D 02 0D 0A 03 from 01 FF FF 0D 02 0D 0A 03.
    QTest::newRow("one 0xFF, CR untouched")
        << hex("01 FF 0D 02 0D 0A 03") << hex("01 FF FF 0D 02 0D 0A 03");
    // A Modbus request can hold 0xFF in its very first byte, the address, and that one is doubled
    // like any other.
    QTest::newRow("request to address 255")
        << hex("FF 03 00 00 00 08 51 D2") << hex("FF FF 03 00 00 00 08 51 D2");
    QTest::newRow("two in a row") << hex("FF FF") << hex("FF FF FF FF");
}

void TestTelnet::escape()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    // The namespace is needed because the test function of the same name hides the function under
    // test.
    QCOMPARE(shown(telnet::escape(data)), shown(wire));
    // Decoding the escaped bytes must give the data back, which checks the two directions against
    // each other as well as against the written vector.
    Decoder back;
    QCOMPARE(shown(back.decode(wire).data), shown(data));
}

void TestTelnet::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("ser2net's greeting")
        << hex(kSer2netGreeting) << QByteArray()
        << QStringList{"WILL 3", "DO 3", "WILL 1", "DONT 1", "DO 0", "WILL 0", "DO 44"};
    // ser2net: what the pty wrote as 05 FF 0D 00 06 0D 07 came as this.
    QTest::newRow("data with 0xFF and CR NUL")
        << hex("05 FF FF 0D 00 06 0D 07") << hex("05 FF 0D 00 06 0D 07") << QStringList();
    // ser2net: the answers to SET-BAUDRATE 4800, SET-DATASIZE 8, SET-PARITY even, SET-STOPSIZE 1,
    // and its NOTIFY-MODEMSTATE after the option was agreed.
    QTest::newRow("ser2net's answers")
        << hex("FF FA 2C 6B 00 FF F0 FF FA 2C 65 00 00 12 C0 FF F0 FF FA 2C 66 08 FF F0 "
               "FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0")
        << QByteArray()
        << QStringList{"SB 44 6B 00", "SB 44 65 00 00 12 C0", "SB 44 66 08", "SB 44 67 03",
                       "SB 44 68 01"};
    // Of the four FF F0 bytes at the end, FF FF FF F0, the first two are one payload byte 0xFF and
    // the last two end the subnegotiation. A decoder that only looked for FF F0 without pairing
    // from the left could lose the 0xFF.
    QTest::newRow("answer with a doubled IAC")
        << hex("FF FA 2C 65 00 00 00 FF FF FF F0") << QByteArray()
        << QStringList{"SB 44 65 00 00 00 FF"};
    // The data bytes 01, 02, 03 and 04 keep their order when the commands between them are taken
    // out. FF F1 is a command of two bytes with no option, so the 03 after it is data.
    QTest::newRow("data around commands")
        << hex("01 FF FD 03 02 FF F1 03 FF FA 2C 6B 00 FF F0 04") << hex("01 02 03 04")
        << QStringList{"DO 3", "CMD F1", "SB 44 6B 00"};
    // Without even an option byte there is nothing to report: no event comes out, and decoding
    // goes on with the 07.
    QTest::newRow("empty subnegotiation") << hex("FF FA FF F0 07") << hex("07") << QStringList();
}

void TestTelnet::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, events);
    Decoder d;
    const Decoder::Result r = d.decode(stream);
    QCOMPARE(shown(r.data), shown(data));
    QCOMPARE(eventTexts(r.events), events);
}

void TestTelnet::decodeInPieces_data()
{
    // Uses the rows of decode_data(), so a vector added there is tried in pieces too.
    decode_data();
}

// A command or a doubled IAC cut between two segments comes out as in one piece.
void TestTelnet::decodeInPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, events);
    // Cuts from 1 to size - 1 leave no piece empty: the greeting of 21 bytes is cut in 20 places.
    // The decoder is new for each cut, so only the state carried from the first piece to the
    // second is tested.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Decoder d;
        Decoder::Result first = d.decode(stream.left(cut));
        const Decoder::Result second = d.decode(stream.mid(cut));
        first.data += second.data;
        first.events.insert(first.events.end(), second.events.begin(), second.events.end());
        QVERIFY2(first.data == data, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY2(eventTexts(first.events) == events,
                 qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // One byte at a time is the hardest split, as each command and doubled 0xFF then spans several
    // calls. The decoder has to live outside the loop to remember where it was.
    Decoder bytewise;
    QByteArray all;
    QStringList seen;
    for (char c : stream) {
        const Decoder::Result r = bytewise.decode(QByteArray(1, c));
        all += r.data;
        seen << eventTexts(r.events);
    }
    QCOMPARE(shown(all), shown(data));
    QCOMPARE(seen, events);
}

void TestTelnet::overlongSubnegotiation_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("overlongAt"); // the byte found past the bound; -1: none
    // As long as the longest payload that is kept. FF FA 2C takes offsets 0 to 2 and these bytes 3
    // to 258, so the first byte past the bound is at offset 259; the option byte does not count
    // towards the 256.
    const QByteArray most(256, '\x41');
    QTest::newRow("256 bytes: kept")
        << hex("FF FA 2C") + most + hex("FF F0 07") << hex("07")
        << QStringList{QStringLiteral("SB 44 ") + QString::fromLatin1(most.toHex(' ').toUpper())}
        << -1;
    QTest::newRow("257 bytes: dropped to its end, data after it")
        << hex("FF FA 2C") + most + hex("41 FF F0 07 FF FD 03") << hex("07") << QStringList{"DO 3"}
        << 259;
    // The pair stands at offsets 259 and 260 and is one payload byte, known only when its second
    // half arrives, hence 260 and not 259.
    QTest::newRow("a doubled IAC past the bound")
        << hex("FF FA 2C") + most + hex("FF FF FF F0 08") << hex("08") << QStringList{} << 260;
    // Without FF F0 the decoder cannot know that the subnegotiation is over, so all that follows
    // belongs to it. The payload starts with the 65 at offset 3, which puts its 257th byte at 259
    // again.
    QTest::newRow("never ended: the data after it swallowed, not kept")
        << hex("FF FA 2C 65") + QByteArray(100000, '\x07') << QByteArray() << QStringList{} << 259;
    // Twice the bound is still reported once, at 259, and the dropping ends with FF F0: the short
    // subnegotiation after it comes out whole.
    QTest::newRow("the next one is kept again")
        << hex("FF FA 2C") + most + most + hex("FF F0 FF FA 2C 6B 00 FF F0") << QByteArray()
        << QStringList{"SB 44 6B 00"} << 259;
}

// A subnegotiation longer than any of RFC 2217's is not kept past the bound: it is said to
// be overlong, and what follows its end is decoded again.
void TestTelnet::overlongSubnegotiation()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, events);
    QFETCH(int, overlongAt);
    // The vectors and offsets above are counted for this bound. If it changes, this line fails
    // first and shows that they must be counted anew.
    QCOMPARE(kLongestSubnegotiation, 256);
    Decoder d;
    const Decoder::Result r = d.decode(stream);
    QCOMPARE(shown(r.data), shown(data));
    QCOMPARE(eventTexts(r.events), events);
    QCOMPARE(r.overlong, overlongAt >= 0);
    // Byte by byte, the bound is found at that byte, once.
    Decoder bytewise;
    // A list and not a single number, so that a decoder repeating the report for each further byte
    // fails as well. overlong belongs to the call in which the bound is passed, not to those after
    // it.
    QList<int> found;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        if (bytewise.decode(stream.mid(i, 1)).overlong)
            found << int(i);
    }
    QCOMPARE(found, overlongAt >= 0 ? QList<int>{overlongAt} : QList<int>{});
}

// A reply is the command plus 100, so 65 hex, which is 101, answers SET-BAUDRATE and 68 hex
// answers SET-STOPSIZE. The command and value in rows with isReply false are fillers.
void TestTelnet::replies_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<ComPort>("command");
    QTest::addColumn<uint>("value");
    QTest::newRow("baud 4800") << hex("FF FA 2C 65 00 00 12 C0 FF F0") << true
                               << ComPort::SetBaudRate << 4800u;
    QTest::newRow("baud 255") << hex("FF FA 2C 65 00 00 00 FF FF FF F0") << true
                              << ComPort::SetBaudRate << 255u;
    QTest::newRow("data bits 8") << hex("FF FA 2C 66 08 FF F0") << true << ComPort::SetDataSize
                                 << 8u;
    QTest::newRow("parity even") << hex("FF FA 2C 67 03 FF F0") << true << ComPort::SetParity << 3u;
    QTest::newRow("stop bits 1") << hex("FF FA 2C 68 01 FF F0") << true << ComPort::SetStopSize
                                 << 1u;
    QTest::newRow("NOTIFY-MODEMSTATE")
        << hex("FF FA 2C 6B 00 FF F0") << false << ComPort::SetBaudRate << 0u;
    QTest::newRow("the client's own command")
        << hex("FF FA 2C 01 00 00 25 80 FF F0") << false << ComPort::SetBaudRate << 0u;
    // The value's length is part of the check: a rate needs four bytes, and 00 25 80 must not be
    // read as 9600.
    QTest::newRow("baud of three bytes")
        << hex("FF FA 2C 65 00 25 80 FF F0") << false << ComPort::SetBaudRate << 0u;
    QTest::newRow("another option")
        << hex("FF FA 2D 65 00 00 25 80 FF F0") << false << ComPort::SetBaudRate << 0u;
}

void TestTelnet::replies()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, isReply);
    Decoder d;
    const Decoder::Result r = d.decode(stream);
    // Each vector holds exactly one subnegotiation. The check also guards front(), which must not
    // be called on an empty vector.
    QCOMPARE(r.events.size(), size_t(1));
    const std::optional<ComPortReply> reply = comPortReply(r.events.front());
    QCOMPARE(reply.has_value(), isReply);
    if (!isReply)
        return;
    QTEST(reply->command, "command");
    QTEST(uint(reply->value), "value");
}

void TestTelnet::negotiation_data()
{
    using State = Negotiation::State;
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<State>("comPort");
    QTest::addColumn<State>("theirBinary");
    // The option offered first, as the line does; the greeting's DO then agrees it.
    QTest::newRow("ser2net's greeting")
        << hex(kSer2netGreeting) << hex("FF FD 03 FF FB 03 FF FE 01 FF FB 00 FF FD 00")
        << State::Yes << State::Yes;
    // Answering only changes of state keeps two sides from confirming each other for ever. Of the
    // second greeting only WILL ECHO is answered, since it is refused and so never becomes a state
    // already agreed.
    QTest::newRow("greeting twice: no more answers")
        << hex(kSer2netGreeting) + hex(kSer2netGreeting)
        << hex("FF FD 03 FF FB 03 FF FE 01 FF FB 00 FF FD 00 FF FE 01") << State::Yes << State::Yes;
    QTest::newRow("option refused") << hex("FF FE 2C") << QByteArray() << State::No << State::No;
    // DO 44 needs no answer after the offer, but the later DONT changes an agreed option and is
    // confirmed with WONT. A refusal of the open offer, as in the row above, is not confirmed.
    QTest::newRow("agreed, then withdrawn")
        << hex("FF FD 2C FF FE 2C") << hex("FF FC 2C") << State::No << State::No;
    // A DO is refused with WONT and a WILL with DONT. Neither concerns option 44, so our offer
    // stays open as Asked.
    QTest::newRow("unknown options refused")
        << hex("FF FD 18 FF FB 1F") << hex("FF FC 18 FF FE 1F") << State::Asked << State::No;
    QTest::newRow("binary withdrawn by the server")
        << hex("FF FB 00 FF FC 00") << hex("FF FD 00 FF FE 00") << State::Asked << State::No;
}

void TestTelnet::negotiation()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, answers);
    // The first list names what this side agrees to do, the second what it lets the server do.
    // ECHO is in neither, so the server's WILL ECHO is refused.
    Negotiation n({kBinary, kSuppressGoAhead, kComPortOption}, {kBinary, kSuppressGoAhead});
    QCOMPARE(shown(n.offer(kComPortOption)), QStringLiteral("FF FB 2C"));
    // While the first offer waits for its answer, a second one gives no bytes, so the option is
    // not asked for twice.
    QCOMPARE(n.offer(kComPortOption), QByteArray());
    Decoder d;
    QByteArray sent;
    for (const Event &e : d.decode(received).events)
        sent += n.answer(e.verb, e.option);
    QCOMPARE(shown(sent), shown(answers));
    QTEST(n.ours(kComPortOption), "comPort");
    QTEST(n.theirs(kBinary), "theirBinary");
}

void TestTelnet::settingsCommands_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QByteArray>("commands");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1"
                                << hex("FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 "
                                       "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0");
    // The text puts parity before data bits, but the commands go rate, data bits, parity, stop
    // bits: E,7 becomes 02 07 and then 03 03.
    QTest::newRow("4800,E,7,2") << "4800,E,7,2"
                                << hex("FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 07 FF F0 "
                                       "FF FA 2C 03 03 FF F0 FF FA 2C 04 02 FF F0");
    QTest::newRow("115200,O,8,1") << "115200,O,8,1"
                                  << hex("FF FA 2C 01 00 01 C2 00 FF F0 FF FA 2C 02 08 FF F0 "
                                         "FF FA 2C 03 02 FF F0 FF FA 2C 04 01 FF F0");
}

// The line settings in use become the four commands, in the order RFC 2217 recommends.
void TestTelnet::settingsCommands()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, commands);
    const std::optional<LineSettings> s = parseLineSettings(settings);
    // Must come before the optional is read below: settings that do not parse end the test here.
    QVERIFY(s);
    QByteArray bytes;
    // comPortSettings() gives the pairs in sending order, and the bytes are joined as they come,
    // so a changed order fails even if each command is right.
    for (const auto &[c, value] : comPortSettings(*s))
        bytes += comPortCommand(c, value);
    QCOMPARE(shown(bytes), shown(commands));
}

QTEST_GUILESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
