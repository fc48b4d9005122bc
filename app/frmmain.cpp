#include "frmmain.h"

#include "app/artwork.h"
#include "app/layout.h"
#include "app/widgets.h"
#include "link/portmap.h"
#include "link/settingsfile.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>

#ifndef CORVANE_VENDOR_URL
#define CORVANE_VENDOR_URL "https://www.nimbrel.example/"
#endif

namespace corvane {

frmmain::frmmain(const Edition &edition, qreal dpi, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_edition(edition),
      m_dpi(dpi > 0 ? dpi : QGuiApplication::primaryScreen()->logicalDotsPerInch()),
      c(buildControls(this, edition, m_dpi, vendorUrl())),
      m_connection(this, c, MSComm1, m_shared, edition),
      m_acquisition(this, c, MSComm1, m_connection, edition)
{
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(text(&Texts::windowTitle));
    setWindowIcon(appIcon());
    setFixedSize(twipsToPixels(kClientWidthTwips, m_dpi), twipsToPixels(kClientHeightTwips, m_dpi));
    MSComm1.setPortMap(&m_ports);
    refreshPorts();
    // pressed comes before clicked, so a Connect sees an adapter plugged in since.
    connect(c.Command1, &QPushButton::pressed, this, [this] {
        if (!m_connection.connected())
            refreshPorts();
    });
    connect(c.Label9, &LinkLabel::clicked, this, &frmmain::Label9_Click);
    connect(c.Timer3, &QTimer::timeout, this, &frmmain::Timer3_Timer);

    Form_Load();
    c.Timer3->start();
    c.Command_OK1->setFocus();
}

frmmain::~frmmain() = default;

QString frmmain::vendorUrl()
{
    return QStringLiteral(CORVANE_VENDOR_URL);
}

QString frmmain::text(const char *Texts::*entry) const
{
    return fromUtf8(m_edition.text.*entry);
}

void frmmain::refreshPorts()
{
    m_ports.refresh();
    // By name: taking chinese()'s address would link its texts into the English program.
    const PortLanguage language = QLatin1String(m_edition.program) == QLatin1String("ormel_c")
                                      ? PortLanguage::Chinese
                                      : PortLanguage::English;
    for (int i = 0; i < c.Combo1->count(); ++i)
        c.Combo1->setItemData(i, m_ports.describe(i + 1, language), Qt::ToolTipRole);
}

void frmmain::showCentred()
{
    // The frame is known only once the window exists.
    show();
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

void frmmain::closeEvent(QCloseEvent *event)
{
    Form_QueryUnload();
    QWidget::closeEvent(event);
    emit closed();
}

void frmmain::Form_Load()
{
    const StoredSettings stored = readSettingsFile(kSettingsFile);
    const QString L1 = stored.line1.value_or(QStringLiteral("1"));
    const QString L2 = stored.line2.value_or(QStringLiteral("9600"));
    c.Combo1->setEditText(QStringLiteral("COM") + L1);
    c.Combo2->setEditText(L2);
    c.Combo3->setEditText(text(&Texts::parityNone));
    c.Combo4->setEditText(QStringLiteral("8"));
    c.Combo5->setEditText(QStringLiteral("1"));
    const std::optional<int> n = leadingNumber(L1);
    if (n && *n >= 1 && *n <= c.Combo1->count()) {
        c.Combo1->setCurrentIndex(*n - 1);
        m_connection.Combo1_Click();
    }
    for (int element : {0, 2}) {
        QComboBox *list = c.Combo_Addr[element];
        for (int i = 0; i <= 253; ++i)
            list->addItem(QString::number(i + 1));
        list->setCurrentIndex(-1);
        list->setEditText(QStringLiteral("1"));
    }
}

void frmmain::Form_QueryUnload()
{
    writeSettingsFile(kSettingsFile, c.Combo1->currentIndex() + 1, c.Combo2->currentText());
}

void frmmain::Label9_Click()
{
    QDesktopServices::openUrl(QUrl(c.Label9->text()));
}

void frmmain::Timer3_Timer()
{
    const int blue = int(QRandomGenerator::global()->generateDouble() * 255);
    c.Label9->setTextColor(QColor(0, 0, blue));
}

} // namespace corvane
