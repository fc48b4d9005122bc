// A read's reply times told as least, median, 99th percentile and most, also past the
// number of times kept.
#include "acquisition/replytimes.h"

#include <QtTest>
#include <algorithm>
#include <numeric>
#include <random>

using namespace corvane;

// Runs a fresh ReplyTimes over times whose figures are known in advance: each row of
// figures_data() gives figures() a count and the percentiles due. Count, least and most must match
// exactly; the percentiles may stray by the row's tolerance.
class TestReplyTimes : public QObject
{
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void nothingHeard();
};

void TestReplyTimes::figures_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("median");
    QTest::addColumn<double>("p99");
    QTest::addColumn<double>("tolerance");

    // Times 1, 2, ..., count ms in a shuffled order; nearest-rank percentiles.
    QTest::newRow("one") << 1 << 1.0 << 1.0 << 0.0;
    // Nearest rank takes a time that occurred: rank ceil(0.5 × 2) = 1 gives 1, not the mean 1.5.
    QTest::newRow("two") << 2 << 1.0 << 2.0 << 0.0;
    QTest::newRow("a hundred") << 100 << 50.0 << 99.0 << 0.0;
    // The figures hold for kKept = 8192: ceil(0.99 × 8192) = ceil(8110.08) = 8111.
    QTest::newRow("all kept") << int(ReplyTimes::kKept) << 4096.0 << 8111.0 << 0.0;
    // Tolerance is a share of count: 0.02 × 345600 allows 6912 ms either way.
    QTest::newRow("a day's polls, sampled") << 345600 << 172800.0 << 342144.0 << 0.02;
}

void TestReplyTimes::figures()
{
    QFETCH(int, count);
    QFETCH(double, median);
    QFETCH(double, p99);
    QFETCH(double, tolerance);

    std::vector<int> times(static_cast<std::size_t>(count));
    std::iota(times.begin(), times.end(), 1);
    // The fixed seed repeats the same order on each run.
    std::shuffle(times.begin(), times.end(), std::mt19937(7));
    ReplyTimes replyTimes;
    for (int t : times)
        replyTimes.add(t);

    const auto figures = replyTimes.figures();
    // A failed check returns here, before the dereferences below.
    QVERIFY(figures);
    QCOMPARE(figures->count, count);
    QCOMPARE(figures->minMs, 1.0);
    QCOMPARE(figures->maxMs, double(count));
    QVERIFY2(std::abs(figures->medianMs - median) <= tolerance * count,
             qPrintable(QString::number(figures->medianMs)));
    QVERIFY2(std::abs(figures->p99Ms - p99) <= tolerance * count,
             qPrintable(QString::number(figures->p99Ms)));
}

void TestReplyTimes::nothingHeard()
{
    // With no times added, the result is empty rather than zeros.
    QVERIFY(!ReplyTimes().figures());
}

QTEST_GUILESS_MAIN(TestReplyTimes)
#include "tst_replytimes.moc"
