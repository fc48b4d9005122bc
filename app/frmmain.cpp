/*
 * Joins the window's controls to the port connection, the poll cycle and the reconnector. Clicks
 * become calls on those, and their signals come back to the slots that fill the boxes, tooltips
 * and accessible descriptions. The status box keeps its short texts, while the reasons go into
 * descriptions built from the last link event and from copies of the last poll's state. When a
 * device goes away, the steps given to the reconnector pause the polling, open the port again and
 * resume, until the user connects, disconnects or picks another port.
 */
#include "frmmain.h"

#include "acquisition/linkwords.h"
#include "app/artwork.h"
#include "app/devicechange.h"
#include "app/layout.h"
#include "app/lazydescription.h"
#include "app/messagebox.h"
#include "app/readingage.h"
#include "app/standarderror.h"
#include "app/summary.h"
#include "app/widgets.h"
#include "link/portmap.h"
#include "link/settingsfile.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QRandomGenerator>
#include <QScreen>
#include <QTime>
#include <QUrl>

#ifndef CORVANE_VENDOR_URL
// Used only when the build does not define the address itself.
#define CORVANE_VENDOR_URL "https://www.nimbrel.example/"
#endif

namespace corvane {

namespace {

const QColor kConnected(0, 255, 0);
const QColor kNotConnected(0, 0, 0);

// A failed Connect: the serial component's error number and the message it gives.
struct ConnectFailure {
    LinkError::Reason reason;
    int errorNumber;
    Text Texts::*message;
};
// Other has to stay last: connectFailure() falls back on the last row for a reason that no row
// names.
constexpr ConnectFailure kConnectFailures[] = {
    {LinkError::Reason::NoSuchPort, 8002, &Texts::portMissing},
    {LinkError::Reason::Busy, 8005, &Texts::portOpened},
    {LinkError::Reason::Other, 8010, &Texts::otherErrors},
};

const ConnectFailure &connectFailure(const LinkError &error)
{
    for (const ConnectFailure &f : kConnectFailures) {
        if (f.reason == error.reason)
            return f;
    }
    return kConnectFailures[std::size(kConnectFailures) - 1];
}

// Redrawing a text box costs more than anything else a poll does: skip the ones that stay.
void setBoxText(TextBox *box, const QString &text)
{
    if (box->toPlainText() != text)
        box->setPlainText(text);
}

} // namespace

void prepareDisplay()
{
    // The window changes a few small areas a few times a second. Through shared memory
    // each change waits for a round trip to the X server; sent as a plain image it does not.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        setForWindow("QT_XCB_NO_MITSHM", "1");
}

// A dpi of 0 or less means the primary screen's. m_dpi has to be declared before m_controls, which
// is built with it. The cycle gets a function rather than a text, so it can read the address list
// as it stands at the time of the call.
frmmain::frmmain(const Edition &edition, qreal dpi, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_edition(edition),
      m_dpi(dpi > 0 ? dpi : QGuiApplication::primaryScreen()->logicalDotsPerInch()),
      m_controls(buildControls(this, edition, m_dpi, vendorUrl())), MSComm1(this),
      m_connection(MSComm1, this),
      m_acquisition(
          MSComm1, CycleRules{edition.pollInterval, edition.trailingByte},
          [this] { return m_controls.Combo_Addr[2]->currentText(); }, nullptr, this),
      m_reconnector(MSComm1, reconnectSteps(), this)
{
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(text(&Texts::windowTitle));
    setWindowIcon(appIcon());
    // A twip is 1/1440 inch, so the window keeps its proportions at any dpi: at 96 dpi, 15 twips
    // make one pixel.
    setFixedSize(twipsToPixels(kClientWidthTwips, m_dpi), twipsToPixels(kClientHeightTwips, m_dpi));
    MSComm1.setPortMap(&m_ports);
    // Fills the tooltips that describePort() reads, before Form_Load() chooses a port.
    refreshPorts();

    connect(m_controls.Command1, &QPushButton::clicked, this, &frmmain::Command1_Click);
    connect(m_controls.Combo1, &QComboBox::activated, this, &frmmain::Combo1_Click);
    // Choosing the same entry again leaves the index as it is, so currentIndexChanged stays
    // silent; activated still comes, and drops the last Connect's failure from the description.
    connect(m_controls.Combo1, &QComboBox::activated, this, [this] { describePort(); });
    connect(m_controls.Combo1, &QComboBox::currentIndexChanged, this, [this] { describePort(); });
    connect(m_controls.Command_OK3, &QPushButton::clicked, this, &frmmain::Command_OK3_Click);
    connect(m_controls.Command_OK1, &QPushButton::clicked, this, &frmmain::Command_OK1_Click);
    connect(m_controls.Label9, &LinkLabel::clicked, this, &frmmain::Label9_Click);
    connect(m_controls.Timer3, &QTimer::timeout, this, &frmmain::Timer3_Timer);

    connect(&m_connection, &Connection::stateChanged, this, &frmmain::showConnection);
    connect(&m_connection, &Connection::failed, this, &frmmain::showConnectFailure);
    // After the connection has closed the port and shown it closed.
    connect(&MSComm1, &PortLine::deviceLost, this, &frmmain::showDeviceLost);
    connect(&m_acquisition, &Acquisition::pollingChanged, this, &frmmain::showPolling);
    connect(&m_acquisition, &Acquisition::cleared, this, &frmmain::showCleared);
    connect(&m_acquisition, &Acquisition::requestSent, this, &frmmain::showRequest);
    connect(&m_acquisition, &Acquisition::refused, this, &frmmain::showRefusal);
    connect(&m_acquisition, &Acquisition::checked, this, &frmmain::showCheck);
    connect(&m_acquisition, &Acquisition::lateReply, this, &frmmain::showLate);
    connect(&m_acquisition, &Acquisition::pollEnded, this, &frmmain::recordPoll);
    // Slots run in the order they were connected. showDeviceLost() has to set m_linkEvent first,
    // because showGone() keeps it as m_lostLine for the case that the watch is given up.
    connect(&MSComm1, &PortLine::deviceLost, this, [this] { // after the above
        if (m_reconnect)
            m_reconnector.deviceLost();
    });
    connect(&m_reconnector, &Reconnector::gone, this, &frmmain::showGone);
    connect(&m_reconnector, &Reconnector::back, this, &frmmain::showBack);
    connect(m_controls.Combo1, &QComboBox::currentIndexChanged, this, &frmmain::showLineFormat);

    m_controls.Message_Show->setDescriber([this] { return statusDescription(); });
    for (int i = 0; i < 3; ++i) {
        // Kept because readingDescription() starts each text with these words and adds the
        // reading's age below them.
        m_readingWords[size_t(i)] = m_controls.AI_SHOW[i]->accessibleDescription();
        m_readingTips[size_t(i)] =
            new LazyDescription(m_controls.AI_SHOW[i], [this, i] { return readingDescription(i); });
    }
    Form_Load();
    // Form_Load() has set no parity and one stop bit, and a stored port that was already the
    // current entry raises no index change. This call makes the lists follow ports.txt in that
    // case too.
    showLineFormat();
    m_controls.Timer3->start();
    m_controls.Command_OK1->setFocus();
}

frmmain::~frmmain() = default;

Counters frmmain::runCounters() const
{
    // Works on a copy, so asking changes nothing. With 40 requests on an earlier connection and 10
    // on this one the sum is 50; the current ones join m_earlierCounters at the next opening, not
    // at the closing.
    Counters run = m_earlierCounters;
    addCounters(run, m_acquisition.counters());
    return run;
}

QString frmmain::vendorUrl()
{
    return QStringLiteral(CORVANE_VENDOR_URL);
}

void frmmain::refreshPorts()
{
    m_ports.refresh();
    const PortWords words = portWords(m_edition);
    // List entries count from 0, ports from 1: entry 0 is port 1.
    for (int i = 0; i < m_controls.Combo1->count(); ++i)
        m_controls.Combo1->setItemData(i, m_ports.describe(i + 1, words), Qt::ToolTipRole);
    // Second pass, over the plain descriptions just set, so what happened to a port survives a
    // refresh. The keys are within the list, since noteLinkEvent() stores no others.
    for (auto it = m_portEvents.cbegin(); it != m_portEvents.cend(); ++it)
        m_controls.Combo1->setItemData(it.key() - 1, portTooltip(it.key()), Qt::ToolTipRole);
    describePort();
}

// The device's description, then what last happened to the port.
QString frmmain::portTooltip(int port) const
{
    const QString device = m_ports.describe(port, portWords(m_edition));
    const QString event = m_portEvents.value(port);
    if (event.isEmpty())
        return device;
    return device.isEmpty() ? event : device + QLatin1Char('\n') + event;
}

// A screen reader tells of the chosen entry what its tooltip shows, and why the last
// Connect failed.
void frmmain::describePort(const QString &failure)
{
    // Starts again from the entry's tooltip each time, so a failure from an earlier call does not
    // pile up.
    QString text =
        m_controls.Combo1->itemData(m_controls.Combo1->currentIndex(), Qt::ToolTipRole).toString();
    if (!failure.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + failure;
    m_controls.Combo1->setAccessibleDescription(text);
    m_controls.Combo1->setToolTip(text);
}

PortWords frmmain::portWords(const Edition &edition)
{
    const Texts &t = edition.text;
    // The braces fill PortWords by position, so the order here has to follow its declaration.
    return {t.portDevice.str(),       t.portDescription.str(), t.portManufacturer.str(),
            t.portSerialNumber.str(), t.portNothing.str(),     t.portNetwork.str()};
}

void frmmain::showCentred()
{
    // The frame is known only once the window exists.
    show();
    // The frame counts the title bar, and the available area leaves out the desktop's panels. A
    // frame of 600 by 400 in an area of 1920 by 1040 at the origin lands at (660, 320).
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void frmmain::closeEvent(QCloseEvent *event)
{
    // The polling stops before the settings are saved, and closed() comes last, when they have
    // been written.
    m_acquisition.stop();
    Form_QueryUnload();
    QWidget::closeEvent(event);
    emit closed();
}

void frmmain::Form_Load()
{
    const StoredSettings stored = readSettingsFile(kSettingsFile);
    // Kept for Form_QueryUnload(), which hands it to baudBytes() along with the list's text.
    m_storedBaud = stored.line2;
    // Without a stored line the window starts with COM1 and 9600 baud.
    const QString L1 = stored.line1 ? settingsText(*stored.line1) : QStringLiteral("1");
    const QString L2 = stored.line2 ? settingsText(*stored.line2) : QStringLiteral("9600");
    m_controls.Combo1->setEditText(QStringLiteral("COM") + L1);
    m_controls.Combo2->setEditText(L2);
    m_controls.Combo3->setEditText(text(&Texts::parityNone));
    m_controls.Combo4->setEditText(QStringLiteral("8"));
    m_controls.Combo5->setEditText(QStringLiteral("1"));
    const std::optional<int> position = portPosition(L1);
    // A stored port outside the list is shown as text only; it is not chosen, and Combo1_Click()
    // does not run for it.
    if (position && *position >= 0 && *position < m_controls.Combo1->count()) {
        m_controls.Combo1->setCurrentIndex(*position);
        // setCurrentIndex() does not emit activated, so the click's work is called here, as it is
        // in selectTypedPort().
        Combo1_Click();
    }
    // Element 1 is a null pointer and must be left out.
    for (int element : {0, 2}) {
        QComboBox *list = m_controls.Combo_Addr[element];
        for (int address = 1; address <= meter::kHighestAddress; ++address)
            list->addItem(QString::number(address));
        // The first addItem() makes entry 0 current. The index is taken back and "1" put in as
        // text; whoever needs the address reads currentText(), not the index.
        list->setCurrentIndex(-1);
        list->setEditText(QStringLiteral("1"));
    }
}

void frmmain::Form_QueryUnload()
{
    writeSettingsFile(kSettingsFile, m_controls.Combo1->currentIndex() + 1,
                      baudBytes(m_controls.Combo2->currentText(), m_storedBaud));
}

// A port typed that names an entry is chosen as a click on it would. The list does this
// itself when editing ends; a Connect that comes first must not open another port.
void frmmain::selectTypedPort()
{
    // A typed port 5 is entry 4. Text without a port number gives -1 and leaves the choice alone.
    const std::optional<int> typed = typedPortNumber(m_controls.Combo1->currentText());
    const int i = typed ? *typed - 1 : -1;
    if (i < 0 || i == m_controls.Combo1->currentIndex())
        return;
    m_controls.Combo1->setCurrentIndex(i);
    Combo1_Click();
}

// The four lists as the line takes them; empty when one shows what no line takes.
std::optional<LineSettings> frmmain::chosenSettings() const
{
    // Parity is recognised by the edition's own words, the same ones that Form_Load() and
    // showLineFormat() put into the list. Any other text leaves it empty, and with it the whole
    // result.
    const std::pair<Text Texts::*, Parity> parityWords[] = {{&Texts::parityNone, Parity::None},
                                                            {&Texts::parityOdd, Parity::Odd},
                                                            {&Texts::parityEven, Parity::Even}};
    std::optional<Parity> parity;
    for (const auto &[word, value] : parityWords) {
        if (m_controls.Combo3->currentText() == text(word)) {
            parity = value;
            break;
        }
    }
    const std::optional<qint32> baud = parseBaud(m_controls.Combo2->currentText());
    const std::optional<int> dataBits = parseDataBits(m_controls.Combo4->currentText());
    const std::optional<StopBits> stopBits = parseStopBits(m_controls.Combo5->currentText());
    if (!baud || !parity || !dataBits || !stopBits)
        return std::nullopt;
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

void frmmain::Command1_Click()
{
    // Comes first for both uses of the button, so the reconnector cannot open the port again after
    // a Disconnect or get in the way of a Connect.
    stopWatching();
    if (m_connection.isOpen()) {
        m_connection.close();
        return;
    }
    refreshPorts();
    // Has to come before the two lines below, which take the port from the list's index. The
    // adapter's options are then set before the port is opened.
    selectTypedPort();
    applyAdapter(m_controls.Combo1->currentIndex() + 1);
    m_connection.open(m_controls.Combo1->currentIndex() + 1, chosenSettings());
}

void frmmain::Combo1_Click()
{
    // Picking the port that is being watched for keeps the watch; picking another ends it.
    if (m_controls.Combo1->currentIndex() + 1 != m_reconnector.port())
        stopWatching();
    m_connection.choose(m_controls.Combo1->currentIndex() + 1);
}

void frmmain::Command_OK3_Click()
{
    m_acquisition.togglePolling();
}

void frmmain::Command_OK1_Click()
{
    m_acquisition.writeAddress(m_controls.Combo_Addr[0]->currentText());
}

void frmmain::showConnection(Connection::State state)
{
    const bool open = state == Connection::State::Open;
    m_controls.Command1->setText(text(open ? &Texts::disconnect : &Texts::connect));
    m_controls.Shape1->setFillColor(open ? kConnected : kNotConnected);
    if (!open)
        return;
    // Added up before the reset, or the earlier connection's counts would be lost to
    // runCounters().
    addCounters(m_earlierCounters, m_acquisition.counters());
    m_acquisition.resetCounters();
    m_run = {};
    const int port = m_connection.openPort();
    // Kept for the time after the port is closed: showDeviceLost() names the line from it.
    m_lineContext = openLine(port);
    m_linkEvent.clear();
    // A port that opens has got over what happened to it, so its tooltip goes back to the device's
    // description. remove() returns 0 when there was nothing to clear.
    if (m_portEvents.remove(port) > 0 && port >= 1 && port <= m_controls.Combo1->count()) {
        m_controls.Combo1->setItemData(port - 1, portTooltip(port), Qt::ToolTipRole);
        describePort();
    }
    m_controls.Message_Show->describeAnew();
}

// What happened to the line goes beside the status box and into the port's tooltip from
// the moment it happens; the box itself keeps its texts.
void frmmain::noteLinkEvent(int port, const QString &line)
{
    m_linkEvent = line;
    // A port outside the list has no tooltip to hold the line, but the status box still tells it.
    if (port >= 1 && port <= m_controls.Combo1->count()) {
        m_portEvents.insert(port, line);
        m_controls.Combo1->setItemData(port - 1, portTooltip(port), Qt::ToolTipRole);
    }
    m_controls.Message_Show->describeAnew();
}

void frmmain::showDeviceLost()
{
    const QString port = portText(m_lineContext, m_edition.text);
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // The line gives a reason when the port recorded one and only the time otherwise.
    const std::optional<LinkError> &loss = MSComm1.lossReason();
    const Texts &w = m_edition.text;
    const QString line = loss ? w.deviceDropped.str().arg(port, time, reasonWords(*loss, w))
                              : w.deviceLost.str().arg(port, time);
    printErr(m_edition.program, line);
    noteLinkEvent(m_lineContext.comNumber, line);
    // After the event is noted, so that the new tooltips and the list's own description include
    // it.
    refreshPorts();
}

int frmmain::errorNumber(const LinkError &error)
{
    return connectFailure(error).errorNumber;
}

void frmmain::showConnectFailure(const LinkError &error)
{
    const QString detail = errorWords(error, m_edition.text);
    // A Connect while the device is watched for is the reconnect's: it tries again.
    if (m_reconnector.waiting()) {
        // Only the description changes: a message box for each attempt of the reconnector would
        // trouble a user who pressed nothing.
        describePort(detail);
        return;
    }
    printErr(m_edition.program, detail);
    // The reason, without the port and device the line names already.
    const RequestContext tried{error.port, m_ports.device(error.port)};
    // Words the port that was tried, not m_lineContext, which still belongs to the last one
    // opened.
    noteLinkEvent(error.port, m_edition.text.connectRefused.str().arg(
                                  portText(tried, m_edition.text),
                                  QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                  reasonWords(error, m_edition.text)));
    // After noteLinkEvent(), which has just changed the entry's tooltip that this text starts
    // from.
    describePort(detail);
    message(m_edition.text.*connectFailure(error).message);
}

void frmmain::showPolling(bool polling)
{
    m_controls.Command_OK3->setText(text(polling ? &Texts::stop : &Texts::start));
}

void frmmain::showCleared(bool sendToo)
{
    setBoxText(m_controls.Message_Show, QString());
    // Without sendToo the last request stays in its box while the reply and the status are
    // emptied.
    if (sendToo)
        setBoxText(m_controls.Text1_0, QString());
    setBoxText(m_controls.Text2, QString());
}

void frmmain::showRequest(const QByteArray &request)
{
    setBoxText(m_controls.Text1_0, modbus::hexText(request));
}

void frmmain::showRefusal(Acquisition::Refusal why)
{
    setBoxText(m_controls.Text1_0, QString());
    switch (why) {
    case Acquisition::Refusal::OpenPortFirst:
        message(m_edition.text.openPortFirst);
        break;
    case Acquisition::Refusal::AddressNotSet:
        message(m_edition.text.addressNotSet);
        break;
    case Acquisition::Refusal::ParameterError:
        message(m_edition.text.parameterError);
        break;
    }
}

void frmmain::showCheck(const Poll &poll)
{
    // The reply to an address write carries no readings, so it counts neither in the run nor
    // against the age of those shown.
    const bool read = !isAddressWrite(poll.request);
    // Before showDiagnosis(), which copies the run's length.
    if (read)
        m_run.record(poll);
    showDiagnosis(poll);
    if (!poll.check.good()) {
        // The old readings stay on show after a bad check, with a description that counts the bad
        // polls since. Three bad ones after a good one make 3; the next decoded reply sets it back
        // to 0. Before the first readings there is nothing to count against.
        if (read && m_readingsAt.isValid()) {
            ++m_badSinceReadings;
            describeReadings();
        }
        setBoxText(m_controls.Message_Show, text(&Texts::dataError));
        return;
    }
    setBoxText(m_controls.Text2, modbus::hexText(poll.answer()));
    if (poll.decoded) {
        // The window follows the user's locale, unlike the log, which always writes a dot.
        const QString point = QLocale().decimalPoint();
        const meter::Readings &r = poll.readings;
        // A reading the reply does not carry is cleared, never left from an earlier poll.
        m_controls.AI_SHOW[0]->setText(r.voltage ? meter::voltageText(*r.voltage, point)
                                                 : QString());
        m_controls.AI_SHOW[1]->setText(r.current ? meter::currentText(*r.current, point)
                                                 : QString());
        m_controls.AI_SHOW[2]->setText(r.temperature ? meter::temperatureText(*r.temperature)
                                                     : QString());
        // In UTC, so a change to or from summer time does not alter the readings' age.
        m_readingsAt = QDateTime::currentDateTimeUtc();
        m_badSinceReadings = 0;
        describeReadings();
    }
    setBoxText(m_controls.Message_Show, text(&Texts::dataNormal));
}

// The status box keeps its two texts; why, and the counters, are told beside it.
void frmmain::showDiagnosis(const Poll &poll)
{
    // Copies, because the text is built when statusDescription() is called, and by then the
    // counters, the run or the line may have moved on from this poll.
    m_described = poll;
    m_describedCounters = m_acquisition.counters();
    m_describedRun = m_run.length;
    m_describedLine = m_lineContext;
    m_controls.Message_Show->describeAnew();
}

// Bytes after the check: the poll had a late reply, not none.
void frmmain::showLate(const Poll &poll)
{
    // The run starts over before showDiagnosis() copies its length, so the description no longer
    // counts this poll in it.
    if (!isAddressWrite(poll.request))
        m_run = {};
    showDiagnosis(poll);
}

QString frmmain::statusDescription() const
{
    QStringList lines;
    if (!m_linkEvent.isEmpty())
        lines << m_linkEvent;
    // An empty request means that no poll has been described yet.
    if (!m_described.request.isEmpty())
        lines << contextDescription(m_described, m_describedCounters, m_describedLine,
                                    m_describedRun, m_edition.text);
    if (const QString s = stretchNote(m_acquisition, m_edition.pollInterval, m_edition.text);
        !s.isEmpty())
        lines << s;
    return lines.join(QLatin1Char('\n'));
}

QString frmmain::readingDescription(int i) const
{
    const QString &word = m_readingWords[size_t(i)];
    // An empty label has no reading to give an age for, even when the same reply carried the
    // others.
    if (m_controls.AI_SHOW[i]->text().isEmpty() || !m_readingsAt.isValid())
        return word;
    return word + QLatin1Char('\n') +
           readingAge(m_readingsAt, QDateTime::currentDateTimeUtc(), m_badSinceReadings,
                      m_edition.text);
}

void frmmain::describeReadings()
{
    for (LazyDescription *tip : m_readingTips)
        tip->describeAnew();
}

void frmmain::recordPoll(const Poll &poll)
{
    // Without a log nothing is recorded. The result is not needed here, since the log reports its
    // own failures.
    if (m_log)
        m_log->write(poll);
}

// The parity and stop-bit lists show what the chosen port's entry in ports.txt asks for, so
// that the line settings are those the user reads.
void frmmain::showLineFormat()
{
    const AdapterOptions a = m_ports.entry(m_controls.Combo1->currentIndex() + 1).adapter;
    Text Texts::*parity = &Texts::parityNone;
    if (a.parity == Parity::Even)
        parity = &Texts::parityEven;
    else if (a.parity == Parity::Odd)
        parity = &Texts::parityOdd;
    // Sets the text that chosenSettings() later compares, so both have to take the words from the
    // same Texts.
    m_controls.Combo3->setEditText(text(parity));
    m_controls.Combo5->setEditText(a.stopBits == StopBits::Two ? QStringLiteral("2")
                                                               : QStringLiteral("1"));
}

AdapterOptions frmmain::adapterOf(int port) const
{
    return withCommandLine(m_ports.entry(port).adapter, m_adapterOptions);
}

void frmmain::applyAdapter(int port)
{
    const AdapterOptions a = adapterOf(port);
    // Each of the three is set at every call, so nothing stays from the port used before: an entry
    // without a time-out gets kCheckInterval again.
    MSComm1.setRs485(a.rs485);
    m_acquisition.setEcho(a.echo);
    m_acquisition.setTimeout(a.timeout.value_or(kCheckInterval));
}

Reconnector::Steps frmmain::reconnectSteps()
{
    // The steps are made while the members are still being initialised, so they only capture this
    // and touch the members when they are run. Their order in the braces below has to follow that
    // of Steps.
    const auto pause = [this] {
        // Polling waits with the device instead of ending with a message box at its next
        // tick; the request in progress is logged before the line that says the device went.
        const bool polling = m_acquisition.polling();
        if (polling)
            m_acquisition.togglePolling();
        m_acquisition.finish();
        // Whether polling was on before the toggle, which polling() can no longer tell.
        return polling;
    };
    const auto reopen = [this](int port) {
        // The same preparation as in Command1_Click(), but for the port that is given, not the
        // list's entry.
        refreshPorts();
        applyAdapter(port);
        m_connection.open(port, chosenSettings());
    };
    const auto resume = [this] {
        // Toggling a cycle that already polls would stop it.
        if (!m_acquisition.polling())
            m_acquisition.togglePolling();
    };
    const auto stillWanted = [this] {
        // The list's index can also change without Combo1_Click(), so the choice is compared again
        // here; another port ends the watch.
        if (m_controls.Combo1->currentIndex() + 1 == m_reconnector.port())
            return true;
        stopWatching();
        return false;
    };
    return {pause, reopen, resume, stillWanted};
}

void frmmain::showGone()
{
    // Taken before noteLink(), which overwrites m_linkEvent with the note that the adapter is
    // gone. stopWatching() puts this line back.
    m_lostLine = m_linkEvent;
    noteLink(&Texts::adapterGone, kDeviceGone);
}

void frmmain::showBack()
{
    const QString name = m_ports.entry(m_reconnector.port()).name;
    // Compares the device that went with the one now open. When nothing tells them apart the last
    // argument is empty and the note stays one line.
    noteLink(
        &Texts::adapterBack, kDeviceBack,
        deviceChangeLine(name, m_reconnector.lostDevice(), MSComm1.openedDevice(), m_edition.text));
}

// The user takes over: their Connect, Disconnect or choice of port.
void frmmain::stopWatching()
{
    // Nothing waits for the device any more: what is left to tell is that it went.
    if (m_reconnector.stop())
        noteLinkEvent(m_reconnector.port(), m_lostLine);
}

// more: a line after the note's, also on standard error, which the log has no field for.
void frmmain::noteLink(Text Texts::*entry, const QString &outcome, const QString &more)
{
    // One reading of the clock for both places: local time in the window, and the moment itself
    // for the log.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString line = text(entry).arg(now.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    if (!more.isEmpty()) {
        line += QLatin1Char('\n') + more;
        printErr(m_edition.program, more);
    }
    noteLinkEvent(m_reconnector.port(), line);
    if (m_log)
        m_log->writeEvent(now, outcome);
}

void frmmain::message(const Text &t)
{
    showMessage(this, t.str());
}

void frmmain::Label9_Click()
{
    openLink(QUrl(m_controls.Label9->text()));
}

void frmmain::Timer3_Timer()
{
    // generateDouble() stays below 1, so blue runs from 0 to 254; 0.5 gives 127.
    const int blue = int(QRandomGenerator::global()->generateDouble() * 255);
    m_controls.Label9->setTextColor(QColor(0, 0, blue));
    // The readings' age grows without a poll; a screen reader is told once a second.
    if (QAccessible::isActive())
        describeReadings();
}

} // namespace corvane
