// The web link looks as a label does.
#include "app/widgets.h"

#include <QtTest>

using namespace corvane;

// Qt runs the data function once to fill the table, then the test once for each row, with a new
// window and a new pair of labels.
class TestWidgets : public QObject
{
    Q_OBJECT
private slots:
    void linkLabelLooksAsLabel_data();
    void linkLabelLooksAsLabel();
};

void TestWidgets::linkLabelLooksAsLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QColor>>("colours");
    QTest::addColumn<qreal>("points");
    const QString url = QStringLiteral("https://www.nimbrel.example/");
    QTest::newRow("black") << url << QList<QColor>{Qt::black} << 12.0;
    // The text stays the same while the colour changes, so the later grabs show whether a new
    // colour alone reaches the drawing.
    QTest::newRow("blue after blue")
        << url << QList<QColor>{QColor(0, 0, 17), QColor(0, 0, 128), QColor(0, 0, 255)} << 12.0;
    QTest::newRow("small, red") << url << QList<QColor>{QColor(200, 30, 30)} << 7.5;
    // Close or touching glyphs and Chinese characters, at a large size, show up small errors in
    // how edges are blended.
    QTest::newRow("large, crowded glyphs")
        << QStringLiteral("WAVAW //// ffij 通讯") << QList<QColor>{QColor(0, 0, 90)} << 26.0;
}

// The label drawn from its mask is, pixel for pixel, the label Qt draws, however often the
// colour changes.
void TestWidgets::linkLabelLooksAsLabel()
{
    QFETCH(QString, text);
    QFETCH(QList<QColor>, colours);
    QFETCH(qreal, points);
    QWidget window;
    auto *ours = new LinkLabel(&window);
    auto *theirs = new QLabel(&window);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points);
    for (QLabel *l : {static_cast<QLabel *>(ours), theirs}) {
        l->setFont(font);
        l->setText(text);
        // The spare 7 by 5 pixels make placement count: the text must sit where QLabel's own
        // alignment puts it.
        l->resize(l->sizeHint() + QSize(7, 5));
    }
    theirs->move(0, ours->height() + 4);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const QColor &c : colours) {
        ours->setTextColor(c);
        QPalette p = theirs->palette();
        p.setColor(QPalette::WindowText, c);
        theirs->setPalette(p);
        const QImage a = ours->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage b = theirs->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(a.size(), b.size());
        int differing = 0, inked = 0;
        // The corner pixel serves as the background, so the text must not reach it.
        const QRgb background = b.pixel(0, 0);
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                // The comparison yields 0 or 1, so the sum is the number of unequal pixels.
                differing += a.pixel(x, y) != b.pixel(x, y);
                inked += b.pixel(x, y) != background;
            }
        }
        QVERIFY(inked > 50); // something was drawn to compare
        QCOMPARE(differing, 0);
    }
    // A new text is drawn anew, not the old mask in the new colour.
    ours->setText(text + QStringLiteral(" 2"));
    // Both labels still have the loop's last colour and size, so only the text is new, and a
    // longer text is cut off at the same place.
    theirs->setText(text + QStringLiteral(" 2"));
    QCOMPARE(ours->grab().toImage().convertToFormat(QImage::Format_RGB32),
             theirs->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
