// The clock of MPEG program and transport streams followed as a player
// follows it, on packet times made up for it: a wrap of its 33 bits goes
// on as before; a clock that starts again or jumps (either way, however
// its raw numbers read) puts what follows right after what came before; a
// stream that pauses while the others go on stays where its times say.
#include "FileClock.h"

#include <QtTest>

#include <algorithm>

namespace {

const qint64 kSecond = 90000;       // ticks of 1/90000
const qint64 kFrame = 3600;         // 25 fps
const qint64 kRange = qint64(1) << 33;

} // namespace

class TestFileClock : public QObject
{
    Q_OBJECT

private slots:
    void followed_data();
    void followed();
    void followsInFileOrder_data();
    void followsInFileOrder();
    void pauseStaysInPlace_data();
    void pauseStaysInPlace();
};

void TestFileClock::followed_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("followed");
    QTest::newRow("program stream") << QByteArray("mpeg") << true;
    QTest::newRow("transport stream") << QByteArray("mpegts") << true;
    QTest::newRow("MP4") << QByteArray("mov,mp4,m4a,3gp,3g2,mj2") << false;
    QTest::newRow("Matroska") << QByteArray("matroska,webm") << false;
    QTest::newRow("an MPEG-2 elementary stream") << QByteArray("mpegvideo") << false;
}

void TestFileClock::followed()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, followed);
    QCOMPARE(FileClock::followed(format), followed);
}

void TestFileClock::followsInFileOrder_data()
{
    QTest::addColumn<qint64>("from");   // the clock at the first frame
    QTest::addColumn<qint64>("second"); // at the 26th frame, one second after the 25th was decoded
    QTest::addColumn<bool>("jumped");
    QTest::addColumn<qint64>("at");     // where the 26th frame goes
    const qint64 after = 10 * kSecond + 25 * kFrame; // right after the 25th frame
    QTest::newRow("steady") << 10 * kSecond << after << false << after;
    QTest::newRow("a gap of 5 s stays") << 10 * kSecond << after + 5 * kSecond << false << after + 5 * kSecond;
    QTest::newRow("the clock wraps") << kRange - kSecond << kRange - kSecond + 25 * kFrame - kRange << false
                                     << kRange - kSecond + 25 * kFrame;
    QTest::newRow("the clock starts again") << 10 * kSecond << qint64(45000) << true << after;
    QTest::newRow("a programme change: 2600 s back") << 10 * kSecond << after - 2600 * kSecond << true << after;
    // 2600 s back from 1.4 s: below zero, read as far ahead.
    QTest::newRow("2600 s back across zero") << 14 * kSecond / 10 << 14 * kSecond / 10 + 25 * kFrame - 2600 * kSecond + kRange
                                             << true << 14 * kSecond / 10 + 25 * kFrame;
    QTest::newRow("a jump 20 s ahead") << 10 * kSecond << after + 20 * kSecond << true << after;
}

void TestFileClock::followsInFileOrder()
{
    QFETCH(qint64, from);
    QFETCH(qint64, second);
    QFETCH(bool, jumped);
    QFETCH(qint64, at);
    FileClock clock;
    // A second of picture (stream 0) and sound (stream 1), each packet of
    // sound before the picture of its time, as a muxer puts them.
    for (int n = 0; n < 25; ++n) {
        QCOMPARE(clock.shift(1, 1, 90000, from + n * kFrame, kFrame), qint64(0));
        QCOMPARE(clock.shift(0, 1, 90000, from + n * kFrame, kFrame), qint64(0));
    }
    const qint64 shift = clock.shift(0, 1, 90000, second, kFrame);
    QCOMPARE(clock.jumped(), jumped);
    QCOMPARE(second + shift, at);
    // The sound goes along: its next packet, of the same clock as the
    // picture's, lies where the picture's does.
    QCOMPARE(second + clock.shift(1, 1, 90000, second, kFrame), at);
    // And so on.
    QCOMPARE(second + kFrame + clock.shift(0, 1, 90000, second + kFrame, kFrame), at + kFrame);
}

void TestFileClock::pauseStaysInPlace_data()
{
    // Per stream (0: the picture, then the sounds), the stretches of whole
    // seconds its packets cover, a frame's length each, muxed in time
    // order (the sound before the picture of its time).
    QTest::addColumn<QList<QList<int>>>("spans");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("jumped");
    QTest::newRow("the sound pauses for 14 s") << QList<QList<int>>{{0, 40}, {0, 10, 24, 40}} << true << false;
    QTest::newRow("a second sound pauses for 12 s")
        << QList<QList<int>>{{0, 40}, {0, 40}, {0, 6, 18, 40}} << true << false;
    QTest::newRow("a second sound on air from 15 s to 25 s")
        << QList<QList<int>>{{0, 40}, {0, 40}, {15, 25}} << false << false;
    QTest::newRow("the picture pauses for 12 s while the sound goes on")
        << QList<QList<int>>{{0, 8, 20, 40}, {0, 40}} << true << false;
    QTest::newRow("the sound pauses for 5 s") << QList<QList<int>>{{0, 40}, {0, 10, 15, 40}} << false << false;
    // Every stream steps 20 s ahead at once: a new recording.
    QTest::newRow("all streams 20 s ahead") << QList<QList<int>>{{0, 10, 30, 40}, {0, 10, 30, 40}} << false << true;
}

void TestFileClock::pauseStaysInPlace()
{
    QFETCH(QList<QList<int>>, spans);
    QFETCH(bool, paused);
    QFETCH(bool, jumped);
    // Every packet of every stream, ordered by time, sound first.
    struct At
    {
        qint64 time;
        int stream;
    };
    QVector<At> packets;
    for (int stream = spans.size() - 1; stream >= 0; --stream) {
        const QList<int> &span = spans.at(stream);
        for (int i = 0; i + 1 < span.size(); i += 2) {
            for (qint64 t = span.at(i) * kSecond; t < span.at(i + 1) * kSecond; t += kFrame)
                packets << At{10 * kSecond + t, stream};
        }
    }
    std::stable_sort(packets.begin(), packets.end(), [](const At &a, const At &b) { return a.time < b.time; });
    FileClock clock;
    bool moved = false;
    for (const At &packet : qAsConst(packets))
        moved = clock.shift(packet.stream, 1, 90000, packet.time, kFrame) != 0 || moved;
    QCOMPARE(clock.paused(), paused);
    QCOMPARE(clock.jumped(), jumped);
    QCOMPARE(clock.jumpedAhead(), jumped);
    // A pause keeps every packet where its time says; a new recording goes
    // right after the one before.
    QCOMPARE(moved, jumped);
}

QTEST_GUILESS_MAIN(TestFileClock)
#include "test_file_clock.moc"
