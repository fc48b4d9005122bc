// The port map: devices, ports.txt, CORVANE_COMn and --com, tooltips, --list-ports.
#include "app/frmmain.h"
#include "app/options.h"
#include "helpers.h"
#include "link/devicelocks.h"
#include "link/portmap.h"
#include "ptyfixture.h"

#include <QAccessible>
#include <QProcess>
#include <QSerialPort>
#include <QtTest>
#include <array>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

using namespace corvane;

namespace {

// Expected as the first line of a ports.txt that the map creates itself. Rows that start with a
// file of their own expect its first line kept and no heading added.
const QByteArray kHeading = "# COM numbers of serial devices, one a line: COMn=DEVICE\n";

// Adapters on pseudo-terminals, with by-id links in a scratch folder as udev makes them.
// Built-in ports are only listed, never opened.
class FakeDevices : public DeviceSource
{
public:
    // Builds the list anew at each call, reading the links again and going through m_plugged in
    // plugging order. That is why plug() and unplug() between two refreshes of one map take effect
    // without telling the map.
    QList<SerialDevice> devices() const override
    {
        const QMap<QString, QString> ids = byIdNames(m_byId.path());
        QList<SerialDevice> list;
        for (const Plugged &p : m_plugged) {
            SerialDevice d;
            d.path = p.path;
            d.builtIn = p.builtIn;
            if (!p.builtIn) {
                // The ids are keyed by the resolved device path, so the pty path is made canonical
                // before the lookup. An adapter plugged as "@2" has no link, and value() then
                // leaves byId empty.
                d.byId = ids.value(QFileInfo(p.path).canonicalFilePath());
                // Without a letter the three texts stay empty, which the tooltip tests use for the
                // adapter that shows nothing but its device.
                if (!p.letter.isEmpty()) {
                    d.description = QStringLiteral("USB-RS485 adapter ") + p.letter;
                    d.manufacturer = QStringLiteral("Maker ") + p.letter;
                    d.serialNumber = QStringLiteral("SN-") + p.letter;
                }
            }
            list << d;
        }
        return list;
    }

    QString byIdName(const QString &letter) const
    {
        // Both %1 markers are filled by the one arg() call: "A" gives usb-Maker_A_SN-A-if00-port0.
        return m_byId.filePath(QStringLiteral("usb-Maker_%1_SN-%1-if00-port0").arg(letter));
    }
    // The slot must be 0 to 2, as the array index is not checked.
    QString ptyPath(int slot) const { return m_pty[size_t(slot)].path(); }

    // "S0": the built-in /dev/ttyS0; "A@1": adapter A (with a by-id name) on pty 1;
    // "@2": an adapter without by-id name or details on pty 2.
    void plug(const QString &what)
    {
        // A leading S means a built-in port, so S cannot serve as an adapter letter. "S1" becomes
        // /dev/ttyS1, with neither a pty nor a link behind it.
        if (what.startsWith(QLatin1Char('S'))) {
            m_plugged << Plugged{QStringLiteral("/dev/ttyS") + what.mid(1), {}, true};
            return;
        }
        // "A@1" splits into letter A and slot 1; "@2" splits into an empty letter and slot 2.
        const QString letter = what.section(QLatin1Char('@'), 0, 0);
        const QString path = ptyPath(what.section(QLatin1Char('@'), 1).toInt());
        // The link is made before the entry is added. If linking fails, QVERIFY marks the test as
        // failed and leaves plug() here, so the adapter is not listed; the caller still carries
        // on.
        if (!letter.isEmpty())
            QVERIFY(QFile::link(path, byIdName(letter)));
        m_plugged << Plugged{path, letter, false};
    }
    void unplug(const QString &letter)
    {
        // Takes away the link and the list entry, while the pty itself stays open. Another adapter
        // can then be plugged on the same slot, as hotPlug() does. The letter must not be empty,
        // because built-in ports and nameless adapters are stored with an empty one.
        QFile::remove(byIdName(letter));
        m_plugged.removeIf([&](const Plugged &p) { return p.letter == letter; });
    }

    // {pty0} to {pty2}, {A} to {C}: the paths of this fixture.
    QString expand(QString text) const
    {
        // Placeholders are filled whether or not the adapter is plugged. {B} therefore also names
        // an absent adapter, which is how the tests state what an unplugged one should look like.
        for (int i = 0; i < int(m_pty.size()); ++i)
            text.replace(QStringLiteral("{pty%1}").arg(i), ptyPath(i));
        for (const char *letter : {"A", "B", "C"})
            text.replace(QStringLiteral("{%1}").arg(QLatin1String(letter)),
                         byIdName(QLatin1String(letter)));
        return text;
    }
    QByteArray expand(const QByteArray &bytes) const
    {
        return bytes.isNull() ? bytes : expand(QString::fromUtf8(bytes)).toUtf8();
    }

private:
    // One entry of the pretended machine. The letter is empty for built-in ports and for adapters
    // without a by-id name.
    struct Plugged {
        QString path;
        QString letter;
        bool builtIn;
    };
    // The slots that plug() takes after the @ sign.
    std::array<Pty, 3> m_pty;
    QTemporaryDir m_byId;
    QList<Plugged> m_plugged;
};

// A file that is missing or cannot be opened gives a null array, which compares equal to an empty
// one. Where that difference matters, the tests look at QFileInfo as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held before. A failed check returns from this helper alone: the test is
// marked as failed but its next line still runs.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Makes the nine variables exactly what the choices say. Each choice has the form n=DEVICE, so
// "2=/dev/x" sets CORVANE_COM2 to /dev/x, and an empty list leaves the variables unset.
void setPortVariables(const QStringList &choices)
{
    // Clearing first keeps out variables from the developer's shell and from the row before, since
    // a set variable outranks ports.txt.
    for (int n = 1; n <= kLastPort; ++n)
        qunsetenv(qPrintable(QStringLiteral("CORVANE_COM%1").arg(n)));
    // The value is everything after the first equals sign, so a device path may contain further
    // ones.
    for (const QString &c : choices)
        qputenv(qPrintable(QStringLiteral("CORVANE_COM") + c.section(QLatin1Char('='), 0, 0)),
                c.section(QLatin1Char('='), 1).toLocal8Bit());
}

// What a screen reader is told of a control.
QString accessibleDescription(QWidget *w)
{
    // The text for a missing interface makes a comparison fail with a readable reason instead of a
    // crash on a null pointer.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Description) : QStringLiteral("(no accessible interface)");
}

// Character n - 1 stands for COMn, so "101000000" means that COM1 and COM3 are present.
QString presence(const PortMap &map)
{
    QString s;
    for (int n = 1; n <= kLastPort; ++n)
        s += map.present(n) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// The device of COMn is at index n - 1, the same order as in presence().
QStringList devicesOf(const PortMap &map)
{
    QStringList l;
    for (int n = 1; n <= kLastPort; ++n)
        l << map.device(n);
    return l;
}

// The devices expected where nothing else is chosen: COMn falls back on /dev/ttyS(n - 1), so COM1
// is /dev/ttyS0 and COM9 is /dev/ttyS8.
QStringList builtInDevices()
{
    QStringList l;
    for (int n = 1; n <= kLastPort; ++n)
        l << QStringLiteral("/dev/ttyS%1").arg(n - 1);
    return l;
}

// Works on its own copy of the list, so the rows can share one base list and nest calls to change
// several entries. The number counts from 1: with(builtIn, 2, "{pty0}") replaces /dev/ttyS1.
QStringList with(QStringList l, int n, const QString &device)
{
    l[n - 1] = device;
    return l;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows, so
// every row starts with a fresh folder, unset variables and no default device source. Most tests
// then call machine(), which writes ports.txt into m_dir and so needs init() to have run. The fake
// it returns belongs to the test function and has to outlive the maps and windows that read from
// it.
class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void byIdLinks();
    void map_data();
    void map();
    void hotPlug();
    void tooltips_data();
    void tooltips();
    void connectFindsAdapterPluggedLater();
    void portListDescription_data();
    void portListDescription();
    void connectFailureDetail_data();
    void connectFailureDetail();
    void listPorts_data();
    void listPorts();
    void listingNamesBuiltInPorts();

private:
    // With Map the test hands the fake to a PortMap itself. With Window the map is made inside
    // frmmain, where the test cannot pass a source, so the fake is set as the default one.
    enum class For { Map, Window };
    // These devices plugged (as FakeDevices::plug takes them) and ports.txt written with its
    // paths expanded, unless null; for the window: the device source of every map made.
    std::unique_ptr<FakeDevices> machine(const QStringList &plugged,
                                         const QByteArray &portsFile = {}, For use = For::Map);

    // Replaced for each row, so a ports.txt or settings file does not reach the next one.
    std::unique_ptr<WorkDir> m_dir;
};

void TestPortMap::init()
{
    m_dir = std::make_unique<WorkDir>();
    setPortVariables({});
}

void TestPortMap::cleanup()
{
    // The fake was a local of the test function and is destroyed by now. Its address must be
    // dropped before another map is made from the default source.
    setDefaultDeviceSource(nullptr);
    setCommandLinePorts({});
    setPortVariables({});
    m_dir.reset();
    // The windows are locals of the tests too, so a top-level widget still there at this point was
    // left behind by the row.
    verifyNoTopLevelWidgets();
}

std::unique_ptr<FakeDevices> TestPortMap::machine(const QStringList &plugged,
                                                  const QByteArray &portsFile, For use)
{
    auto fake = std::make_unique<FakeDevices>();
    for (const QString &p : plugged)
        fake->plug(p);
    // Null and empty differ here: the default argument writes no file, while an empty text that is
    // not null would write an empty ports.txt.
    if (!portsFile.isNull())
        writeFile(m_dir->path(kPortsFile), fake->expand(portsFile));
    // Has to be done before a window is made, and the pointer stays set until cleanup() resets it.
    if (use == For::Window)
        setDefaultDeviceSource(fake.get());
    return fake;
}

void TestPortMap::byIdLinks()
{
    const auto fake = machine({"B@1", "A@0"});
    QTemporaryDir extra;
    // Drops the last path component, the link name, which leaves the fixture's by-id folder.
    const QString folder = fake->expand(QStringLiteral("{A}")).section(QLatin1Char('/'), 0, -2);
    // A second name for A sorts after the first; a dangling link and a plain file are no names.
    QVERIFY(QFile::link(fake->ptyPath(0), folder + QStringLiteral("/usb-zz-second-name")));
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/tty"), folder + QStringLiteral("/dangling")));
    writeFile(folder + QStringLiteral("/plain"), "x");
    const QMap<QString, QString> ids = byIdNames(folder);
    // The folder holds five entries. The dangling link and the plain file fall out, and the two
    // names of A share one key, which leaves A and B.
    QCOMPARE(ids.size(), 2);
    // Of two names for one device the first in sort order counts: usb-Maker_A... comes before
    // usb-zz-second-name.
    QCOMPARE(ids.value(fake->ptyPath(0)), fake->expand(QStringLiteral("{A}")));
    QCOMPARE(ids.value(fake->ptyPath(1)), fake->expand(QStringLiteral("{B}")));
    // A by-id folder that does not exist has to give an empty result.
    QVERIFY(byIdNames(extra.filePath(QStringLiteral("missing"))).isEmpty());
}

// The rows are built before any pty exists, so they use placeholders such as {A} and {pty0}, and
// map() fills them in once it has its fixture.
void TestPortMap::map_data()
{
    QTest::addColumn<QStringList>("plugged");
    // none, regular, folder, fifo; link, others link: the user's or another user's link to
    // a regular file
    QTest::addColumn<QString>("fileKind");
    // What is written to ports.txt, or to the target of the link. The kinds none, folder and fifo
    // make no use of it.
    QTest::addColumn<QByteArray>("file");
    // Entries of the form n=DEVICE, as setPortVariables() takes them.
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("commandLine");
    QTest::addColumn<QStringList>("devices"); // device(1) to device(9)
    QTest::addColumn<QString>("present");
    QTest::addColumn<QByteArray>("fileAfter"); // null: no regular file there
    // Expected both as a logged warning and as the reason given by PortMap::problem(). Empty means
    // that neither may appear.
    QTest::addColumn<QString>("warning");

    const QStringList none;
    const QStringList builtIn = builtInDevices();
    // Even with no device at all the nine numbers keep their built-in names. They just count as
    // absent, and no ports.txt is made.
    QTest::newRow("nothing present") << none << "none" << QByteArray() << none << none << builtIn
                                     << "000000000" << QByteArray() << "";
    QTest::newRow("built-in ports") << QStringList{"S0", "S1"} << "none" << QByteArray() << none
                                    << none << builtIn << "110000000" << QByteArray() << "";
    // B is plugged first, yet A gets COM2 and B gets COM3, so the numbers do not follow the
    // plugging order. The built-in port holds COM1.
    QTest::newRow("two adapters") << QStringList{"S0", "B@1", "A@0"} << "none" << QByteArray()
                                  << none << none << with(with(builtIn, 2, "{pty0}"), 3, "{pty1}")
                                  << "111000000" << kHeading + "COM2={A}\nCOM3={B}\n"
                                  << "";
    // With no by-id name to write, the file gets the plain device path.
    QTest::newRow("adapter without by-id name")
        << QStringList{"S0", "@2"} << "none" << QByteArray() << none << none
        << with(builtIn, 2, "{pty2}") << "110000000" << kHeading + "COM2={pty2}\n"
        << "";
    // The three built-in ports occupy COM1 to COM3, so the first free number for A is 4.
    QTest::newRow("built-in ports keep their numbers")
        << QStringList{"S0", "S1", "S2", "A@0"} << "none" << QByteArray() << none << none
        << with(builtIn, 4, "{pty0}") << "111100000" << kHeading + "COM4={A}\n"
        << "";
    // The file holds the by-id name, so COM2 follows A from one pty to another and the file needs
    // no change.
    QTest::newRow("replugged in another socket")
        << QStringList{"S0", "A@1"} << "regular" << QByteArray("COM2={A}\n") << none << none
        << with(builtIn, 2, "{pty1}") << "110000000" << QByteArray("COM2={A}\n") << "";
    // A is absent, but its line still reserves COM2, so B gets COM3. The last line of the file has
    // no line end, so one must be added before the new line, or the two would run together.
    QTest::newRow("unplugged keeps its number")
        << QStringList{"S0", "B@0"} << "regular" << QByteArray("# mine\nCOM2={A}") << none << none
        << with(with(builtIn, 2, "{A}"), 3, "{pty0}") << "101000000"
        << QByteArray("# mine\nCOM2={A}\nCOM3={B}\n") << "";
    // The line for COM1 wins over /dev/ttyS0, which then appears under no number.
    QTest::newRow("pinned over a built-in port")
        << QStringList{"S0", "A@0"} << "regular" << QByteArray("COM1={A}\n") << none << none
        << with(builtIn, 1, "{pty0}") << "100000000" << QByteArray("COM1={A}\n") << "";
    // Nine lines naming devices that do not exist. A number counts as taken by its line alone,
    // present or not.
    QByteArray nine;
    QStringList nineDevices;
    for (int n = 1; n <= kLastPort; ++n) {
        nine += "COM" + QByteArray::number(n) + "=/nonexistent/port" + QByteArray::number(n) + "\n";
        nineDevices << QStringLiteral("/nonexistent/port%1").arg(n);
    }
    // With no number left, A stays out of the map, the file stays as it was and the warning names
    // the adapter.
    QTest::newRow("all nine numbers taken")
        << QStringList{"S0", "A@0"} << "regular" << nine << none << none << nineDevices
        << "000000000" << nine << "no free COM number for {A}";
    QTest::newRow("malformed file")
        << QStringList{"A@0", "B@1"} << "regular"
        << QByteArray("COM2={A}\r\nbogus\r\n  # note\r\n\r\nCOM10=/dev/x\r\nCOM2=/dev/y\r\n"
                      "COM=z\r\nCOM3=\r\n")
        << none << none << with(with(builtIn, 1, "{pty1}"), 2, "{pty0}") << "110000000"
        << QByteArray("COM2={A}\r\nbogus\r\n  # note\r\n\r\nCOM10=/dev/x\r\nCOM2=/dev/y\r\n"
                      "COM=z\r\nCOM3=\r\nCOM1={B}\r\n")
        << "ports.txt: skipped lines 2, 5, 6, 7, 8; a line is COMn=DEVICE with n from 1 to 9, "
           "each n once, or a # comment";
    // Lines ended by a CR alone are read as lines, and said to be so; new lines get a CR.
    const QString loneCr = "ports.txt: its lines end with a CR alone; read as line ends";
    // The text after the device, " parity=E", does not become part of the device name and is still
    // there after the file is written.
    QTest::newRow("CR line ends") << QStringList{"A@0", "B@1"} << "regular"
                                  << QByteArray("# mine\rCOM2={A} parity=E\r") << none << none
                                  << with(with(builtIn, 1, "{pty1}"), 2, "{pty0}") << "110000000"
                                  << QByteArray("# mine\rCOM2={A} parity=E\rCOM1={B}\r") << loneCr;
    // Two messages come joined by a semicolon, the one on line ends first. A already has its
    // number, so nothing is appended and the missing last line end is not added either.
    QTest::newRow("CR line ends, no last one, a line skipped")
        << QStringList{"A@0"} << "regular" << QByteArray("bogus\rCOM3={A}") << none << none
        << with(builtIn, 3, "{pty0}") << "001000000" << QByteArray("bogus\rCOM3={A}")
        << loneCr + "; ports.txt: skipped line 1; a line is COMn=DEVICE with n from 1 to 9, each "
                    "n once, or a # comment";
    // CR LF counts as one line end. The single CR at the very end is enough for the message.
    QTest::newRow("CR LF and a CR alone")
        << QStringList{"A@0", "B@1"} << "regular" << QByteArray("COM2={A}\r\nCOM4={B}\r") << none
        << none << with(with(builtIn, 2, "{pty0}"), 4, "{pty1}") << "010100000"
        << QByteArray("COM2={A}\r\nCOM4={B}\r") << loneCr;
    // Spaces around the number and the device and a lower-case name are accepted, and the line is
    // not rewritten in a tidier form.
    QTest::newRow("spaces, mark and lower case")
        << QStringList{"A@0"} << "regular" << QByteArray("\xEF\xBB\xBF com3 = {A} \n") << none
        << none << with(builtIn, 3, "{pty0}") << "001000000"
        << QByteArray("\xEF\xBB\xBF com3 = {A} \n") << "";
    // COM1 is set in all three places and takes the command line's device, COM2 in two and takes
    // the environment's, COM3 in the file alone. No adapter is plugged, so the ptys count as
    // present because their paths exist.
    QTest::newRow("command line over environment over file")
        << none << "regular" << QByteArray("COM1=/dev/file1\nCOM2=/dev/file2\nCOM3={pty2}\n")
        << QStringList{"1=/dev/env1", "2={pty1}"} << QStringList{"1={pty0}"}
        << with(with(with(builtIn, 1, "{pty0}"), 2, "{pty1}"), 3, "{pty2}") << "111000000"
        << QByteArray("COM1=/dev/file1\nCOM2=/dev/file2\nCOM3={pty2}\n") << "";
    // Choices from the environment are not copied into the file: A has its number already, and no
    // ports.txt is made.
    QTest::newRow("a device named in the environment gets no other number")
        << QStringList{"A@0"} << "none" << QByteArray() << QStringList{"5={pty0}"} << none
        << with(builtIn, 5, "{pty0}") << "000010000" << QByteArray() << "";
    // A's line in the file is overridden, so A has no number in this run. It must not be given a
    // new one, or the file would then hold two lines for it.
    QTest::newRow("a device pinned under an overridden number gets no other")
        << QStringList{"A@0"} << "regular" << QByteArray("COM1={A}\n") << none
        << QStringList{"1=/dev/cmd1"} << with(builtIn, 1, "/dev/cmd1") << "000000000"
        << QByteArray("COM1={A}\n") << "";
    // The refusal concerns the file alone. A still gets a number, held in memory without being
    // stored.
    QTest::newRow("folder in its place")
        << QStringList{"A@0"} << "folder" << QByteArray() << none << none
        << with(builtIn, 1, "{pty0}") << "100000000" << QByteArray()
        << "ports.txt: not read: not a regular file";
    // Opening a FIFO for reading can wait for a writer that does not come, so a map that simply
    // opened whatever it found could hang here.
    QTest::newRow("FIFO in its place") << QStringList{"A@0"} << "fifo" << QByteArray() << none
                                       << none << with(builtIn, 1, "{pty0}") << "100000000"
                                       << QByteArray() << "ports.txt: not read: not a regular file";
    QTest::newRow("a device given on the command line gets no other number")
        << QStringList{"A@0"} << "none" << QByteArray() << none << QStringList{"5={pty0}"}
        << with(builtIn, 5, "{pty0}") << "000010000" << QByteArray() << "";
    // The length is given because the constructor would otherwise stop at the NUL. The 23 bytes
    // are 9 for the first line and 14 for the second, each with its line end.
    QTest::newRow("a NUL in a line")
        << QStringList{"A@0"} << "regular" << QByteArray("COM2={A}\nCOM3=/dev/x\0y\n", 23) << none
        << none << with(builtIn, 2, "{pty0}") << "010000000"
        << QByteArray("COM2={A}\nCOM3=/dev/x\0y\n", 23)
        << "ports.txt: skipped line 2; a line is COMn=DEVICE with n from 1 to 9, each n once, or "
           "a # comment";
    // The skipped line no longer gives A a number, so A gets COM1 on a new line while the bad line
    // stays in place.
    QTest::newRow("a control character in a line")
        << QStringList{"A@0"} << "regular" << QByteArray("COM2={A}\x1B[2J\n") << none << none
        << with(builtIn, 1, "{pty0}") << "100000000" << QByteArray("COM2={A}\x1B[2J\nCOM1={A}\n")
        << "ports.txt: skipped line 1; a line is COMn=DEVICE with n from 1 to 9, each n once, or "
           "a # comment";
    // The new line for B goes into the file that the link points to.
    QTest::newRow("the user's link")
        << QStringList{"A@0", "B@1"} << "link" << QByteArray("COM2={A}\n") << none << none
        << with(with(builtIn, 1, "{pty1}"), 2, "{pty0}") << "110000000"
        << QByteArray("COM2={A}\nCOM1={B}\n") << "";
    // The file behind the link says COM2={A}, but A gets COM1, which shows that its content was
    // not used. It is not written to either.
    QTest::newRow("another user's link")
        << QStringList{"A@0", "B@1"} << "others link" << QByteArray("COM2={A}\n") << none << none
        << with(with(builtIn, 1, "{pty0}"), 2, "{pty1}") << "110000000" << QByteArray("COM2={A}\n")
        << "ports.txt: not read: a symbolic link of another user, not followed";
    // 70 * 1024 is 71680 bytes, above the limit of 65536. The content is one long comment, so the
    // size is the one reason to refuse it.
    const QByteArray large(70 * 1024, '#');
    QTest::newRow("too large") << QStringList{"A@0"} << "regular" << large << none << none
                               << with(builtIn, 1, "{pty0}") << "100000000" << large
                               << "ports.txt: not read: larger than 64 KiB";
}

void TestPortMap::map()
{
    QFETCH(QStringList, plugged);
    QFETCH(QString, fileKind);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, commandLine);
    QFETCH(QStringList, devices);
    QFETCH(QString, present);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QString, warning);

    // No file is passed here, because the row decides below what kind of thing stands in its
    // place.
    const auto fake = machine(plugged);
    const QString path = m_dir->path(kPortsFile);
    const bool link = fileKind.endsWith(QLatin1String("link"));
    // Checked before anything is created, so a run without root skips this row and keeps the
    // others.
    if (fileKind == QLatin1String("others link") && ::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    if (fileKind == QLatin1String("regular"))
        writeFile(path, fake->expand(file));
    else if (fileKind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (fileKind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // The link's target is a relative path, resolved from the folder the link is in. lchown()
    // changes the owner of the link itself, where chown() would follow it to the file.
    if (link) {
        QVERIFY(QDir().mkdir(m_dir->path(QStringLiteral("data"))));
        writeFile(m_dir->path(QStringLiteral("data/ports.txt")), fake->expand(file));
        QVERIFY(QFile::link(QStringLiteral("data/ports.txt"), path));
        if (fileKind == QLatin1String("others link"))
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    for (QString &e : environment)
        e = fake->expand(e);
    // Set before the map is made and refreshed, so that it sees the row's choices.
    setPortVariables(environment);
    for (QString &c : commandLine)
        c = fake->expand(c);

    PortMap map(fake.get());
    map.setCommandLine(portChoices(commandLine));
    // From here on a warning with any text fails the row. The one expected message is let through
    // once by ignoreMessage(), and the row also fails if it does not come.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(fake->expand(warning)));
    map.refresh();
    for (QString &d : devices)
        d = fake->expand(d);
    QCOMPARE(devicesOf(map), devices);
    QCOMPARE(presence(map), present);
    // A null problem() counts as an empty warning, so rows without one also check that no problem
    // is recorded.
    QCOMPARE(map.problem() ? map.problem()->why : QString(), fake->expand(warning));
    // isFile() follows links, so the link rows read the target. A folder, a FIFO or nothing at all
    // gives a null array, as fileAfter does in those rows.
    const QFileInfo after(path);
    QCOMPARE(after.isFile() ? readAll(path) : QByteArray(), fake->expand(fileAfter));

    // The map has to write through the user's link. Putting a new file in its place would pass the
    // content check above but break the link.
    QCOMPARE(QFileInfo(path).isSymLink(), link);

    // Looked at again, the same devices and file give the same map, and say nothing twice.
    map.refresh();
    QCOMPARE(devicesOf(map), devices);
    QCOMPARE(after.isFile() ? readAll(path) : QByteArray(), fake->expand(fileAfter));
}

// One map lives through a series of plug and unplug steps, with a refresh after each. The steps
// build on each other, so their order matters.
void TestPortMap::hotPlug()
{
    const auto fake = machine({"S0"});
    PortMap map(fake.get());
    const QString path = m_dir->path(kPortsFile);

    map.refresh();
    QCOMPARE(devicesOf(map), builtInDevices());
    // Built-in ports have fixed numbers, so there is nothing to store yet.
    QVERIFY(!QFileInfo::exists(path));

    fake->plug(QStringLiteral("A@0"));
    map.refresh();
    QCOMPARE(map.device(2), fake->ptyPath(0));
    QCOMPARE(readAll(path), fake->expand(kHeading + "COM2={A}\n"));

    fake->unplug(QStringLiteral("A"));
    map.refresh();
    // COM2 keeps A's by-id name while A is away and does not fall back on /dev/ttyS1.
    QCOMPARE(map.device(2), fake->expand(QStringLiteral("{A}")));
    QVERIFY(!map.present(2));

    fake->plug(QStringLiteral("B@0")); // in A's old socket
    map.refresh();
    // B now sits on the pty A had, yet COM2 stays absent: its number belongs to the adapter's name
    // and not to the socket.
    QCOMPARE(map.device(3), fake->ptyPath(0));
    QVERIFY(!map.present(2));

    fake->plug(QStringLiteral("A@1"));
    map.refresh();
    // Both adapters are on other ptys than a fixed path would suggest, and each still has its
    // first number.
    QCOMPARE(map.device(2), fake->ptyPath(1));
    QCOMPARE(map.device(3), fake->ptyPath(0));
    QCOMPARE(presence(map), QStringLiteral("111000000"));
    QCOMPARE(readAll(path), fake->expand(kHeading + "COM2={A}\nCOM3={B}\n"));

    // A second program start finds the same numbers in the file.
    PortMap again(fake.get());
    again.refresh();
    QCOMPARE(devicesOf(again), devicesOf(map));
}

void TestPortMap::tooltips_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");
    QTest::newRow("adapter") << 2 << false
                             << "Device: {A} ({pty0})\nDescription: USB-RS485 adapter A\n"
                                "Manufacturer: Maker A\nSerial number: SN-A";
    QTest::newRow("adapter, Chinese")
        << 2 << true
        << "设备：{A} ({pty0})\n描述：USB-RS485 adapter A\n制造商：Maker A\n序列号：SN-A";
    // The file names this adapter by its pty path, and it has no texts, so those lines are left
    // out instead of shown empty.
    QTest::newRow("adapter without details") << 3 << false << "Device: {pty1}";
    QTest::newRow("built-in port") << 1 << false << "Device: /dev/ttyS0";
    QTest::newRow("unplugged adapter") << 4 << false << "Device: {B}\nNothing is attached";
    QTest::newRow("unplugged adapter, Chinese") << 4 << true << "设备：{B}\n未连接任何设备";
    QTest::newRow("no port there") << 9 << false << "Device: /dev/ttyS8\nNothing is attached";
    // {pty2} is not plugged in the fixture. Its path exists, so the note about nothing being
    // attached must not appear.
    QTest::newRow("a path given that exists") << 5 << false << "Device: {pty2}";
    // Numbers above kLastPort give an empty text.
    QTest::newRow("outside the list") << 10 << false << "";
}

void TestPortMap::tooltips()
{
    QFETCH(int, port);
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    // One machine serves all rows: COM1 built-in, COM2 with details, COM3 without, COM4 unplugged,
    // COM5 a bare path, and COM9 left to its default.
    const auto fake =
        machine({"S0", "A@0", "@1"}, "COM2={A}\nCOM3={pty1}\nCOM4={B}\nCOM5={pty2}\n");
    PortMap map(fake.get());
    map.refresh();
    // The function needs its namespace here, because the local flag of the same name hides it.
    QCOMPARE(map.describe(port, frmmain::portWords(chinese ? corvane::chinese() : english())),
             fake->expand(text));
}

// The window looks at the map again when Connect is pressed.
void TestPortMap::connectFindsAdapterPluggedLater()
{
    const auto fake = machine({"S0"}, "COM2={A}\n", For::Window);
    // The stored choice is COM2, whose adapter is still missing when the window opens.
    m_dir->writeSettings("2\r\n9600\r\n");
    for (const Edition *edition : {&english(), &chinese()}) {
        frmmain w(*edition);
        QComboBox *list = w.controls().Combo1;
        const QString device =
            edition == &english() ? QStringLiteral("Device: ") : QStringLiteral("设备：");
        // List entries count from 0, so item 1 is COM2.
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(),
                 w.portMap().describe(2, frmmain::portWords(*edition)));
        QVERIFY(list->itemData(1, Qt::ToolTipRole).toString().startsWith(device));
        QVERIFY(!w.portMap().present(2));

        // Plugged after the window was made, so the adapter can be found no earlier than the click
        // on Connect.
        fake->plug(QStringLiteral("A@0"));
        w.controls().Command1->click();
        QCOMPARE(w.controls().Command1->text(), edition->text.disconnect.str());
        QCOMPARE(w.line().device(), fake->ptyPath(0));
        QVERIFY(w.line().isOpen());
        // The list's tooltip must follow the new look at the devices too, and not the opened line
        // alone.
        QVERIFY(list->itemData(1, Qt::ToolTipRole).toString().contains(QStringLiteral("SN-A")));
        // The same button disconnects. Closing the line and unplugging A puts everything back for
        // the window in the other language.
        w.controls().Command1->click();
        QVERIFY(!w.line().isOpen());
        fake->unplug(QStringLiteral("A"));
    }
}

void TestPortMap::portListDescription_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<int>("stored"); // the port in com.txt
    QTest::addColumn<int>("chosen"); // then chosen in the list, then connected with B plugged
    QTest::addColumn<QString>("atStart");
    QTest::addColumn<QString>("afterChoice");
    QTest::addColumn<QString>("afterConnect");
    QTest::addColumn<QString>("com1"); // CORVANE_COM1; empty: unset
    const QString a = "Device: {A} ({pty0})\nDescription: USB-RS485 adapter A\n"
                      "Manufacturer: Maker A\nSerial number: SN-A";
    const QString aZh =
        "设备：{A} ({pty0})\n描述：USB-RS485 adapter A\n制造商：Maker A\n序列号：SN-A";
    const QString bAbsent = "Device: {B}\nNothing is attached";
    const QString bAbsentZh = "设备：{B}\n未连接任何设备";
    const QString b = "Device: {B} ({pty2})\nDescription: USB-RS485 adapter B\n"
                      "Manufacturer: Maker B\nSerial number: SN-B";
    const QString bZh =
        "设备：{B} ({pty2})\n描述：USB-RS485 adapter B\n制造商：Maker B\n序列号：SN-B";
    // Rows choose the second port so that it is absent (COM4) or a bare pty (COM1, COM3) at the
    // time of the choice. Plugging B on pty2 before Connect changes COM4's text and leaves the
    // others as they were.
    QTest::newRow("COM2, then COM4") << false << 2 << 4 << a << bAbsent << b << "";
    QTest::newRow("COM2, then COM4, Chinese") << true << 2 << 4 << aZh << bAbsentZh << bZh << "";
    // COM1 over the built-in port, which a test never opens.
    QTest::newRow("COM4, then COM1") << false << 4 << 1 << bAbsent << "Device: {pty1}"
                                     << "Device: {pty1}"
                                     << "{pty1}";
    QTest::newRow("COM4, then COM3, Chinese") << true << 4 << 3 << bAbsentZh << "设备：{pty1}"
                                              << "设备：{pty1}"
                                              << "";
}

// The port list tells a screen reader what the chosen entry's tooltip shows.
void TestPortMap::portListDescription()
{
    QFETCH(bool, chinese);
    QFETCH(int, stored);
    QFETCH(int, chosen);
    QFETCH(QString, atStart);
    QFETCH(QString, afterChoice);
    QFETCH(QString, afterConnect);
    QFETCH(QString, com1);
    const auto fake =
        machine({"S0", "A@0", "@1"}, "COM2={A}\nCOM3={pty1}\nCOM4={B}\n", For::Window);
    // Must come before the window is made, as its map is built then. Otherwise COM1 would be
    // /dev/ttyS0.
    if (!com1.isEmpty())
        setPortVariables({QStringLiteral("1=") + fake->expand(com1)});
    m_dir->writeSettings(QByteArray::number(stored) + "\r\n9600\r\n");
    frmmain w(chinese ? corvane::chinese() : english());
    QComboBox *list = w.controls().Combo1;
    // Reads the current entry at each call, so it follows later choices and refreshed tooltips.
    const auto tooltip = [list] { return list->itemData(list->currentIndex(), Qt::ToolTipRole); };

    QCOMPARE(list->currentIndex(), stored - 1);
    QCOMPARE(accessibleDescription(list), fake->expand(atStart));
    QCOMPARE(accessibleDescription(list), tooltip().toString());

    // setCurrentIndex() does not send activated(), which a QComboBox sends for a user's choice, so
    // the test sends it itself.
    list->setCurrentIndex(chosen - 1);
    emit list->activated(chosen - 1);
    QCOMPARE(accessibleDescription(list), fake->expand(afterChoice));

    // Connect looks at the devices again: the description follows the new tooltip.
    fake->plug(QStringLiteral("B@2"));
    MessageBoxWatcher boxes;
    w.controls().Command1->click();
    // Checked before the open line, so that a failed Connect shows its message text in the test
    // output.
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(w.line().isOpen());
    // Guards the rule that the tests do not open a real built-in port.
    QVERIFY(!w.line().device().startsWith(QStringLiteral("/dev/ttyS")));
    QCOMPARE(accessibleDescription(list), fake->expand(afterConnect));
    QCOMPARE(accessibleDescription(list), tooltip().toString());
    w.controls().Command1->click();
    QVERIFY(!w.line().isOpen());
}

void TestPortMap::connectFailureDetail_data()
{
    QTest::addColumn<bool>("chinese");
    // Decides how connectFailureDetail() makes Connect fail. For "baud" the settings hold "fast"
    // where the rate belongs.
    QTest::addColumn<QString>("cause"); // held here, lock file, unplugged, baud
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail"); // %1: the PID holding the port
    const QString opened = QStringLiteral("A serial port has been opened！");
    const QString openedZh = QStringLiteral("串口已打开！");
    const QString heldHere = "COM3 {pty1}: busy, locked by PID %1";
    const QString heldHereZh = "COM3 {pty1}：正被占用，由进程 %1 锁定";
    QTest::newRow("held by a serial port here") << false << "held here" << 3 << opened << heldHere;
    QTest::newRow("held by a serial port here, Chinese")
        << true << "held here" << 3 << openedZh << heldHereZh;
    QTest::newRow("lock file of a live process") << false << "lock file" << 3 << opened << heldHere;
    QTest::newRow("lock file of a live process, Chinese")
        << true << "lock file" << 3 << openedZh << heldHereZh;
    QTest::newRow("unplugged adapter")
        << false << "unplugged" << 4 << "A serial port does not exist！"
        << "COM4 {B}: no such device";
    QTest::newRow("unplugged adapter, Chinese") << true << "unplugged" << 4 << "串口不存在！"
                                                << "COM4 {B}：设备不存在";
    // There is no PID in this detail, so filling in %1 later leaves it unchanged.
    QTest::newRow("baud rate not taken") << false << "baud" << 3 << "Other errors！"
                                         << "COM3 {pty1}: no valid line settings";
}

// A Connect that fails says why on standard error and in the port list's description, and
// shows the same message box as before.
void TestPortMap::connectFailureDetail()
{
    QFETCH(bool, chinese);
    QFETCH(QString, cause);
    QFETCH(int, port);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    const auto fake = machine({"S0", "@1"}, "COM3={pty1}\nCOM4={B}\n", For::Window);
    m_dir->writeSettings(QByteArray::number(port) +
                         (cause == QLatin1String("baud") ? "\r\nfast\r\n" : "\r\n9600\r\n"));

    QSerialPort other(fake->ptyPath(1));
    QProcess holder;
    const QString lockFile = QStringLiteral("/var/lock/") + uucpLockName(fake->ptyPath(1));
    // For "held here" the holder is this very process. The lock file case puts the PID of the
    // child there instead.
    qint64 pid = QCoreApplication::applicationPid();
    if (cause == QLatin1String("held here")) {
        QVERIFY(other.open(QIODevice::ReadWrite));
    } else if (cause == QLatin1String("lock file")) {
        if (!QFileInfo(QStringLiteral("/var/lock")).isWritable())
            QSKIP("/var/lock is not writable here");
        // A lock counts while its process lives, so a real one is needed. Sixty seconds is meant
        // to outlast the row, and stopHolder() ends it sooner.
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        pid = holder.processId();
        QFile::remove(lockFile); // our pty's number is ours while it lives: a lock is stale
        // The PID is padded on the left to ten characters and followed by a line end: 1234 becomes
        // six spaces and 1234.
        writeFile(lockFile, QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    }
    // Does nothing when the child is not running, so it can be called near the end and again by
    // the guard.
    const auto stopHolder = [&holder] {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished();
        }
    };
    // A failed check returns from the middle of the test. The guard still ends the child and
    // removes the lock file, which lies outside the scratch folder and would stay behind.
    const auto cleanUp = qScopeGuard([&] {
        stopHolder();
        if (cause == QLatin1String("lock file"))
            QFile::remove(lockFile);
    });
    detail = fake->expand(detail.replace(QStringLiteral("%1"), QString::number(pid)));

    const Edition &edition = chinese ? corvane::chinese() : english();
    frmmain w(edition);
    QComboBox *list = w.controls().Combo1;
    QPushButton *connectButton = w.controls().Command1;
    const auto tooltip = [list] {
        return list->itemData(list->currentIndex(), Qt::ToolTipRole).toString();
    };
    // An empty tooltip would make the comparisons below say nothing.
    QVERIFY(!tooltip().isEmpty());
    QCOMPARE(accessibleDescription(list), tooltip());
    MessageBoxWatcher boxes;
    {
        // The capture has a block of its own, so it ends right after this check and later output
        // is not held back.
        StderrCapture err;
        connectButton->click();
        QCOMPARE(err.text(), QString::fromLatin1(edition.program) + QStringLiteral(": ") + detail +
                                 QLatin1Char('\n'));
    }
    QCOMPARE(boxes.texts(), QStringList{message});
    QCOMPARE(connectButton->text(), edition.text.connect.str());
    // The reason is added to the description alone. The tooltip, read again after the click, stays
    // without it.
    QCOMPARE(accessibleDescription(list), tooltip() + QLatin1Char('\n') + detail);

    // Another entry has its own description; back and Connect again, the reason once.
    list->setCurrentIndex(0);
    emit list->activated(0);
    // Choosing an entry brings back the plain tooltip text, and so drops the reason of the last
    // failure.
    QCOMPARE(accessibleDescription(list), tooltip());
    list->setCurrentIndex(port - 1);
    emit list->activated(port - 1);
    QCOMPARE(accessibleDescription(list), tooltip());
    connectButton->click();
    // The watcher keeps counting from the first click, so two equal messages are expected now.
    QCOMPARE(boxes.texts(), QStringList(2, message));
    // The reason stands once after a second failure; it is not appended to the earlier one.
    QCOMPARE(accessibleDescription(list), tooltip() + QLatin1Char('\n') + detail);
    // The other causes can be taken away below, but the wrong rate stays in the settings, so this
    // row ends here.
    if (cause == QLatin1String("baud"))
        return;

    // The next Connect that opens the port says nothing more.
    other.close();
    stopHolder(); // its lock file is stale now
    if (cause == QLatin1String("unplugged"))
        fake->plug(QStringLiteral("B@2"));
    connectButton->click();
    // Still the two boxes from before: the Connect that worked showed none.
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY(w.line().isOpen());
    QCOMPARE(accessibleDescription(list), tooltip());
    connectButton->click();
    QVERIFY(!w.line().isOpen());
}

void TestPortMap::listPorts_data()
{
    QTest::addColumn<QString>("program");
    // One row for each edition's program, named after it.
    for (const Edition *e : editions())
        QTest::newRow(e->program) << QStringLiteral(CORVANE_PROGRAM_DIR "/") +
                                         QLatin1String(e->program);
}

// The map of this machine's own devices, printed with no display.
void TestPortMap::listPorts()
{
    QFETCH(QString, program);
    Pty pty;
    // The lines are out of order and leave gaps, which shows that the listing goes by number and
    // not by file order. COM4 is also set in the environment below.
    writeFile(m_dir->path(kPortsFile), "COM5=/nonexistent/file5\nCOM4=/nonexistent/file4\nCOM6=" +
                                           pty.path().toLocal8Bit() + "\n");
    QProcess p;
    // COM4 is set in the file and the environment, COM3 in the environment and by --com, so each
    // step of the ranking is seen in the real program.
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("CORVANE_COM4"), QStringLiteral("/nonexistent/env4"));
    env.insert(QStringLiteral("CORVANE_COM3"), QStringLiteral("/nonexistent/env3"));
    p.setProcessEnvironment(env);
    // An empty name gives the folder itself, where the program then finds ports.txt.
    p.setWorkingDirectory(m_dir->path(QString()));
    p.start(program, {QStringLiteral("--list-ports"), QStringLiteral("--com"),
                      QStringLiteral("3=") + pty.path()});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines =
        QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Nine lines, each with a line end, split into ten parts, the last of them empty.
    QCOMPARE(lines.size(), kLastPort + 1);
    QCOMPARE(lines.last(), QString());
    // Line index n - 1 belongs to COMn. The fields are number, device and state, parted by tabs.
    QCOMPARE(lines[2], QStringLiteral("COM3\t") + pty.path() + QStringLiteral("\tpresent"));
    QCOMPARE(lines[3], QStringLiteral("COM4\t/nonexistent/env4\tabsent"));
    QCOMPARE(lines[4], QStringLiteral("COM5\t/nonexistent/file5\tabsent"));
    QCOMPARE(lines[5], QStringLiteral("COM6\t") + pty.path() + QStringLiteral("\tpresent"));

    // The same map made here, from this machine's devices and the same choices.
    qputenv("CORVANE_COM4", "/nonexistent/env4");
    qputenv("CORVANE_COM3", "/nonexistent/env3");
    PortMap map;
    // The same choice as --com above, so COM3 is the pty here as well and not the device from the
    // environment.
    map.setCommandLine({{3, pty.path()}});
    map.refresh();
    QCOMPARE(lines.mid(0, kLastPort), map.listing());
}

// --list-ports says which entries are the machine's own ports, by their names alone: the
// built-in ports are listed, never opened.
void TestPortMap::listingNamesBuiltInPorts()
{
    const auto fake = machine({"S0", "S1", "A@0"});
    PortMap map(fake.get());
    map.refresh();
    const QStringList lines = map.listing();
    // value() gives an empty text for a line that is not there, so a short listing fails the
    // comparison instead of reading past the end.
    QCOMPARE(lines.value(0), QStringLiteral("COM1\t/dev/ttyS0\tpresent\tbuilt-in port"));
    QCOMPARE(lines.value(1), QStringLiteral("COM2\t/dev/ttyS1\tpresent\tbuilt-in port"));
    // The adapter, numbered after them, with its own description.
    QCOMPARE(lines.value(2).section(QLatin1Char('\t'), 3), QStringLiteral("USB-RS485 adapter A"));
    // Every other entry falls back on a built-in port, there or not, and says so.
    for (const QString &line : lines)
        QCOMPARE(line.endsWith(QLatin1String("\tbuilt-in port")),
                 line.section(QLatin1Char('\t'), 1, 1).startsWith(QLatin1String("/dev/ttyS")));
}

QTEST_MAIN(TestPortMap)
#include "tst_portmap.moc"
