/*
 * Builds the monitor's main window and ties the bus reader to what it shows. Each exchange the
 * reader reports goes to the table, to the traffic list and, for register reads, to that module's
 * own log. Reading, scanning and listening exclude each other: each start first asks whether
 * another is running, and the controls are disabled meanwhile. The line panel holds the settings
 * in force; they are stored when reading starts, when a scan has found modules and when the window
 * closes. Buttons and status text follow the reader's signals, so they also keep up with changes
 * that no click caused.
 */
#include "monitorwindow.h"

#include "acquisition/diagnosis.h"
#include "acquisition/trafficlog.h"
#include "modbus/addresslist.h"
#include "monitor/report.h"
#include "monitor/wholefile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace corvane::monitor {

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// What the two tables have in common: whole rows, one at a time, with rows of a fixed height.
QTableView *tableView(const char *name, const char *title, QAbstractItemModel *model,
                      QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(text(title));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTabKeyNavigation(false); // Tab leaves the table; the arrows move in it
    view->setWordWrap(false);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One and a half times the font's height: a font 16 pixels high gives rows of 24.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() * 3 / 2);
    view->verticalHeader()->hide();
    // A starting value only: both tables go over to Interactive, since this mode measures the
    // contents again as they change.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

// The order matters: the three make functions create the panels, views and filters that the
// settings and connections below use. m_listener is built from m_reader's ports, so m_reader must
// be declared before it in the class.
MonitorWindow::MonitorWindow(const MonitorStart &start, QWidget *parent)
    : QMainWindow(parent), m_texts(monitorTexts(start.language)), m_language(start.language),
      m_settingsPath(start.settingsPath), m_sysfsRoot(start.sysfsRoot),
      m_listener(m_texts, m_reader.ports(), start.sysfsRoot), m_table(m_texts), m_traffic(m_texts)
{
    setWindowTitle(text(m_texts.windowTitle));
    m_filter.setSourceModel(&m_traffic);
    // The line and the buttons at the left; the bus at the right, as tall as it can be.
    auto *central = new QSplitter(Qt::Horizontal, this);
    central->addWidget(makeTop());
    auto *bus = new QWidget(central);
    auto *layout = new QVBoxLayout(bus);
    m_scan = new ScanBar(m_texts, bus);
    layout->addWidget(m_scan);
    // One button both starts and stops a scan; what a click means is decided by the reader's state
    // at that moment.
    connect(m_scan, &ScanBar::clicked, this,
            [this] { m_reader.scanning() ? m_reader.stop() : startScan(); });
    auto *split = new QSplitter(Qt::Vertical, bus);
    auto *modules = new QSplitter(Qt::Horizontal, split);
    modules->addWidget(makeModules());
    m_module = new ModulePanel(m_texts, start.language, modules);
    modules->addWidget(m_module);
    modules->setSizes({3000, 2000}); // in proportion, the table first
    split->addWidget(modules);
    split->addWidget(makeTraffic());
    layout->addWidget(split, 1);
    central->addWidget(bus);
    // Extra width goes to the bus side when the window grows.
    central->setStretchFactor(1, 1);
    setCentralWidget(central);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(m_status, 1);

    // The remembered settings come first, and the port and addresses of the command line replace
    // theirs. They are not written back here, only at the next rememberSetup().
    LineSetup setup = loadSetup(m_settingsPath);
    if (start.port)
        setup.port = *start.port;
    if (start.addresses)
        setup.addresses = *start.addresses;
    m_line->describePorts(m_reader.ports());
    m_line->setSetup(setup);
    // A remembered list that doesn't parse leaves the table empty without a word; startReading()
    // is where it is reported.
    if (const auto list = modbus::parseAddressList(setup.addresses, 1, meter::kHighestAddress))
        m_table.setAddresses(*list);
    // Needs the table's addresses, so it comes after they are set.
    fillFilters();
    say(text(m_texts.stopped));

    connect(&m_reader, &BusReader::exchanged, this, &MonitorWindow::onExchanged);
    connect(&m_reader, &BusReader::readingChanged, this, &MonitorWindow::onReadingChanged);
    // The write is noted only while an address change is pending.
    connect(&m_reader, &BusReader::addressWritten, this, [this] {
        if (m_change)
            m_change->sent = true;
    });
    connect(m_module, &ModulePanel::changeAddress, this, &MonitorWindow::changeAddress);
    connect(m_module, &ModulePanel::broadcastAddress, this, &MonitorWindow::broadcastAddress);
    // Both signals are needed: a selection can be cleared while the current row stays the same.
    connect(m_modulesView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &MonitorWindow::showSelected);
    connect(m_modulesView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MonitorWindow::showSelected);
    // Tied to the table's signal and not to each exchange, so the module's panel is refreshed no
    // faster than the table is redrawn.
    connect(&m_table, &QAbstractItemModel::dataChanged, this, &MonitorWindow::showSelected);
    connect(&m_table, &QAbstractItemModel::modelReset, this, &MonitorWindow::showSelected);
    // Only Yes counts as consent; closing the box is a no.
    m_confirm = [this](const QString &question) {
        return QMessageBox::question(this, text(m_texts.windowTitle), question) == QMessageBox::Yes;
    };
    connect(&m_reader, &BusReader::scanProgress, m_scan, &ScanBar::setProgress);
    connect(&m_reader, &BusReader::found, this, [this](int address, const LineSettings &settings) {
        m_found.emplace(address, settings);
    });
    connect(&m_reader, &BusReader::scanFinished, this, &MonitorWindow::onScanFinished);
    connect(&m_reader, &BusReader::failed, this,
            [this](const QString &why) { say(text(m_texts.openFailed).arg(why)); });
    connect(&m_reader, &BusReader::gone, this,
            [this](const QString &name) { say(text(m_texts.adapterGone).arg(name)); });
    connect(&m_reader, &BusReader::back, this,
            [this](const QString &name) { say(text(m_texts.adapterBack).arg(name)); });
    connectListen();
}

MonitorWindow::~MonitorWindow() = default;

QWidget *MonitorWindow::makeTop()
{
    auto *top = new QWidget(this);
    auto *row = new QVBoxLayout(top);
    m_line = new LinePanel(m_texts, top);
    row->addWidget(m_line);
    auto *buttons = new QVBoxLayout;
    m_startStop = new QPushButton(text(m_texts.start), top);
    m_startStop->setObjectName(QStringLiteral("startStop"));
    // The label is not changed here but in onReadingChanged(), once the reader really starts or
    // stops.
    connect(m_startStop, &QPushButton::clicked, this,
            [this] { m_reader.reading() ? stopReading() : startReading(); });
    m_saveLog = new QPushButton(text(m_texts.saveLog), top);
    m_saveLog->setObjectName(QStringLiteral("saveLog"));
    connect(m_saveLog, &QPushButton::clicked, this, &MonitorWindow::askSaveLog);
    m_saveReport = new QPushButton(text(m_texts.saveReport), top);
    m_saveReport->setObjectName(QStringLiteral("saveReport"));
    connect(m_saveReport, &QPushButton::clicked, this, &MonitorWindow::askSaveReport);
    m_listen = new QPushButton(text(m_texts.listen), top);
    m_listen->setObjectName(QStringLiteral("listen"));
    for (QPushButton *b : {m_startStop, m_listen, m_saveLog, m_saveReport})
        buttons->addWidget(b);
    row->addLayout(buttons);
    auto *noteBox = new QVBoxLayout;
    auto *noteLabel = new QLabel(text(m_texts.note), top);
    m_note = new QPlainTextEdit(top);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setAccessibleName(text(m_texts.note));
    // Tab goes on to the next control instead of being typed into the note, so the keyboard can
    // leave it.
    m_note->setTabChangesFocus(true);
    noteLabel->setBuddy(m_note);
    noteBox->addWidget(noteLabel);
    noteBox->addWidget(m_note);
    row->addLayout(noteBox, 1);
    // Taken last, when the contents are in place, since the hint depends on them. A hint of 240
    // pixels allows 360, and the rest is left to the bus.
    top->setMaximumWidth(top->sizeHint().width() * 3 / 2);
    return top;
}

QWidget *MonitorWindow::makeModules()
{
    auto *box = new QGroupBox(text(m_texts.modules), this);
    auto *layout = new QVBoxLayout(box);
    // Sorting happens in this proxy, so m_table keeps the order of the address list. A row of the
    // view is therefore not a row of m_table and has to be mapped first.
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(&m_table);
    // Compares the model's sort values, not the shown text.
    m_sorted->setSortRole(kSortRole);
    m_modulesView = tableView("modules", m_texts.modules, m_sorted, box);
    m_modulesView->setSortingEnabled(true);
    // Sized when the rows change, not at each redraw.
    m_modulesView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(&m_table, &QAbstractItemModel::modelReset, m_modulesView,
            &QTableView::resizeColumnsToContents);
    m_modulesView->sortByColumn(ModuleTable::Address, Qt::AscendingOrder);
    layout->addWidget(m_modulesView);
    return box;
}

QWidget *MonitorWindow::makeTraffic()
{
    auto *box = new QGroupBox(text(m_texts.traffic), this);
    auto *layout = new QVBoxLayout(box);
    auto *filters = new QHBoxLayout;
    m_addressFilter = new QComboBox(box);
    m_addressFilter->setObjectName(QStringLiteral("addressFilter"));
    m_addressFilter->setAccessibleName(text(m_texts.addressFilter));
    m_causeFilter = new QComboBox(box);
    m_causeFilter->setObjectName(QStringLiteral("causeFilter"));
    m_causeFilter->setAccessibleName(text(m_texts.causeFilter));
    m_hold = new QCheckBox(text(m_texts.hold), box);
    m_hold->setObjectName(QStringLiteral("hold"));
    filters->addWidget(m_addressFilter);
    filters->addWidget(m_causeFilter);
    filters->addWidget(m_hold);
    filters->addStretch();
    layout->addLayout(filters);
    m_trafficView = tableView("traffic", m_texts.traffic, &m_filter, box);
    // It reads m_trafficView's header and font, so the view has to be there first.
    sizeTrafficColumns();
    layout->addWidget(m_trafficView);
    connect(m_addressFilter, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant a = m_addressFilter->currentData();
        // The entry for all addresses carries no data, so its invalid QVariant becomes no filter
        // at all. The causes below work the same way.
        m_filter.setAddress(a.isValid() ? std::optional(a.toInt()) : std::nullopt);
    });
    connect(m_causeFilter, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant c = m_causeFilter->currentData();
        m_filter.setCause(c.isValid() ? std::optional(modbus::Cause(c.toInt())) : std::nullopt);
    });
    // Hold only stops the scrolling: exchanges go on being added below, and the rows being read
    // stay in place.
    connect(&m_traffic, &TrafficModel::grown, this, [this] {
        if (!m_hold->isChecked())
            m_trafficView->scrollToBottom();
    });
    return box;
}

// Measured once on sample texts: measuring the contents again at each redraw would go
// through every exchange held.
void MonitorWindow::sizeTrafficColumns()
{
    QHeaderView *h = m_trafficView->horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics m = m_trafficView->fontMetrics();
    // Eight bytes in hex is the length of a Modbus request to read registers; the echo, being the
    // same bytes, gets the same width.
    const QString request = QStringLiteral("00 ").repeated(8);
    QString cause;
    for (const CauseRow &row : causeRows()) {
        const QString word = causeWord(row.cause, m_texts.words);
        // The widest word is chosen by its width in pixels, as the number of letters does not tell
        // it in a proportional font or in Chinese.
        cause = m.horizontalAdvance(word) > m.horizontalAdvance(cause) ? word : cause;
    }
    // One sample a column, in the order of the traffic model's columns. A new column there needs
    // its sample here, because the loop runs to ColumnCount.
    const QString samples[] = {QStringLiteral("00:00:00.000"),
                               QStringLiteral("000"),
                               request,
                               request,
                               QStringLiteral("00 ").repeated(21),
                               cause,
                               QStringLiteral("0000")};
    for (int c = 0; c < TrafficModel::ColumnCount; ++c) {
        const QString head = m_traffic.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // The wider of sample and title, plus some air: 70 and 90 pixels with letters of 8 give 90
        // + 24 = 114.
        h->resizeSection(c, std::max(m.horizontalAdvance(samples[c]), m.horizontalAdvance(head)) +
                                3 * m.averageCharWidth());
    }
}

// The addresses of the table, and every cause.
void MonitorWindow::fillFilters()
{
    // Clearing and refilling move the current entry, and each move would otherwise reach the
    // filter.
    const QSignalBlocker a(m_addressFilter), c(m_causeFilter);
    // Taken before clear(), which forgets the choice.
    const QVariant address = m_addressFilter->currentData();
    m_addressFilter->clear();
    m_addressFilter->addItem(text(m_texts.allAddresses));
    for (int n : m_table.addresses())
        m_addressFilter->addItem(QString::number(n), n);
    m_addressFilter->setCurrentIndex(std::max(0, m_addressFilter->findData(address)));
    // The causes don't depend on the table, so they are filled in once and the chosen one is left
    // alone.
    if (m_causeFilter->count() > 0)
        return;
    m_causeFilter->addItem(text(m_texts.allCauses));
    for (const CauseRow &row : causeRows())
        m_causeFilter->addItem(causeWord(row.cause, m_texts.words), int(row.cause));
}

// Also called without a click, when the command line asks for it, so it checks the listener itself
// and doesn't rely on a disabled button.
void MonitorWindow::startReading()
{
    if (m_listener.listening())
        return;
    const LineSetup setup = m_line->setup();
    const auto list = modbus::parseAddressList(setup.addresses, 1, meter::kHighestAddress);
    // Text that can't be parsed and a list without addresses end alike: with a message, and with
    // the table and stored settings untouched.
    if (!list || list->empty()) {
        say(text(m_texts.badAddresses).arg(setup.addresses));
        return;
    }
    m_table.setAddresses(*list);
    fillFilters();
    // Stored before the port is opened, so the settings are kept even when opening fails.
    rememberSetup();
    // Given up only if the reader is not reading either; the status bar then keeps what it says.
    // If start() returns false but the reader counts as reading, the line is shown as being read.
    if (!m_reader.start(setup, *list) && !m_reader.reading())
        return;
    say(text(m_texts.reading).arg(setup.port).arg(setup.baud));
}

void MonitorWindow::startScan()
{
    const LineSetup setup = m_line->setup();
    const auto addresses = m_scan->addresses();
    // The scan varies baud and parity, while the stop bits are those of the line panel.
    const auto formats = m_scan->formats(setup.stopBits);
    if (m_reader.reading() || m_reader.scanning() || m_listener.listening())
        return;
    if (!addresses || !formats || formats->empty()) {
        say(text(m_texts.badScan));
        return;
    }
    // Modules of an earlier scan must not mix with this one's.
    m_found.clear();
    // Each address is asked at each format: 10 addresses at 6 formats make 60 steps.
    m_scan->setProgress(0, int(addresses->size() * formats->size()));
    // On failure the controls have not been touched yet, so nothing has to be enabled again.
    if (!m_reader.scan(setup, *formats, *addresses))
        return;
    // From here until onScanFinished() the line can't be edited, read or listened to; the scan's
    // own button stays usable, to stop it.
    m_scan->setScanning(true);
    m_line->setEnabled(false);
    m_startStop->setEnabled(false);
    m_listen->setEnabled(false);
}

// The modules found are the table's, at the format the first of them answered at.
void MonitorWindow::onScanFinished()
{
    m_scan->setScanning(false);
    m_line->setEnabled(true);
    m_startStop->setEnabled(true);
    m_listen->setEnabled(true);
    m_traffic.flush();
    say(text(m_texts.scanFound).arg(m_found.size()));
    // With nothing found, the table and the line's settings stay as they were before the scan.
    if (m_found.empty())
        return;
    std::vector<int> addresses;
    QStringList list;
    for (const auto &[address, settings] : m_found) {
        addresses.push_back(address);
        list << QString::number(address);
    }
    // Starts from the panel's present settings, so the port, stop bits and the rest are kept; only
    // baud, parity and addresses are replaced.
    LineSetup setup = m_line->setup();
    const LineSettings &first = m_found.begin()->second;
    setup.baud = first.baud;
    setup.parity = first.parity;
    // Written as a user would type it, such as 3,7,12, so that the next start parses it back to
    // the same modules.
    setup.addresses = list.join(QLatin1Char(','));
    m_line->setSetup(setup);
    m_table.setAddresses(addresses);
    fillFilters();
    rememberSetup();
}

// Buttons and status are left to onReadingChanged().
void MonitorWindow::stopReading()
{
    m_reader.stop();
}

void MonitorWindow::onReadingChanged(bool reading)
{
    m_startStop->setText(text(reading ? m_texts.stop : m_texts.start));
    // The settings are locked while the line is being read, so the panel keeps showing those in
    // use.
    m_line->setEnabled(!reading);
    m_listen->setEnabled(!reading);
    if (!reading) {
        m_traffic.flush();
        say(text(m_texts.stopped));
    }
}

// The table counts the poll before confirmChange() looks at it. An exchange without a request is
// still listed in the traffic, but has no address byte to go by, so it ends there.
void MonitorWindow::onExchanged(const Poll &poll)
{
    m_table.record(poll);
    m_traffic.add(poll);
    if (poll.request.isEmpty())
        return;
    const int address = quint8(poll.request[0]);
    // 0x03 is Modbus's read of holding registers. Writes and addresses outside the table are kept
    // out, so each log holds only reads of a module shown. The log is made at a module's first
    // read.
    if (m_table.rowOf(address) >= 0 && poll.request.size() > 1 && poll.request[1] == 0x03)
        m_logs[address].feed(TrafficLog::line(poll).toUtf8());
    confirmChange(poll);
}

void MonitorWindow::say(const QString &what)
{
    m_status->setText(what);
    // The accessible name carries the text too, for a screen reader.
    m_status->setAccessibleName(what);
}

QString MonitorWindow::statusText() const
{
    return m_status->text();
}

// A failure to store is only shown in the status bar; whoever called goes on.
void MonitorWindow::rememberSetup()
{
    if (const std::optional<QString> why = saveSetup(m_line->setup(), m_settingsPath))
        say(text(m_texts.settingsNotSaved).arg(*why));
}

// Gives back why the file could not be written, or nothing on success; the status bar tells
// either.
std::optional<QString> MonitorWindow::saveLog(const QString &path)
{
    m_traffic.flush();
    std::optional<QString> why = writeWhole(path, m_traffic.logText());
    say(why ? text(m_texts.logNotSaved).arg(*why)
            : text(m_texts.logSaved).arg(path).arg(m_traffic.exchanges().size()));
    return why;
}

void MonitorWindow::askSaveLog()
{
    const QString path = QFileDialog::getSaveFileName(this, text(m_texts.saveLog), QString(),
                                                      QStringLiteral("CSV (*.csv)"));
    // An empty path means that the dialog was cancelled.
    if (!path.isEmpty())
        saveLog(path);
}

std::optional<QString> MonitorWindow::saveReport(const QString &path)
{
    // A picture of this moment: the settings are the panel's as they stand now, even if edited
    // since the last reading.
    const ReportInput in{m_texts,
                         m_language,
                         m_line->setup(),
                         m_table,
                         m_logs,
                         m_note->toPlainText(),
                         QDateTime::currentDateTime()};
    std::optional<QString> why = writeWhole(path, reportPdf(in));
    say(why ? text(m_texts.reportNotSaved).arg(*why) : text(m_texts.reportSaved).arg(path));
    return why;
}

void MonitorWindow::askSaveReport()
{
    const QString path = QFileDialog::getSaveFileName(this, text(m_texts.saveReport), QString(),
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        saveReport(path);
}

// Settings edited but never used are stored as well. Reader and listener are stopped here, while
// the window their signals go to still exists.
void MonitorWindow::closeEvent(QCloseEvent *event)
{
    rememberSetup();
    m_reader.stop();
    m_listener.stop();
    event->accept();
}

} // namespace corvane::monitor
