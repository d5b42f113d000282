// What an MP4 or MOV holds against what its index declares, on files made
// whole and then damaged as people find them: cut short by a copy or a
// download broken off (the index before the media, or after it and lost),
// an index naming a chunk past the file's end, a fragmented file, files of
// other containers, and a file that is not there.
#include "ClipMaker.h"
#include "HeldMedia.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// A film of four seconds at 25 fps (a keyframe every second) with its
// sound, written by ffmpeg with the arguments given after the codecs (the
// path last).
bool film(const QStringList &sound, const QStringList &more)
{
    return TestSupport::runTool(
        TestSupport::ffmpegPath(),
        QStringList{"-y", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=4",
                    "-f", "lavfi", "-i", "sine=d=4:sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-g",
                    "25", "-pix_fmt", "yuv420p"}
            + sound + more);
}

// The bytes of the file up to `fraction` of them.
bool cutAt(const QString &path, double fraction)
{
    const QByteArray bytes = TestSupport::readFile(path);
    return !bytes.isEmpty() && TestSupport::writeFile(path, bytes.left(int(bytes.size() * fraction)));
}

// The first chunk offset table's last entry (the picture's last chunk, as
// ffmpeg writes the picture first) set past the end of the file.
bool lastChunkPastTheEnd(const QString &path)
{
    QByteArray bytes = TestSupport::readFile(path);
    const int stco = bytes.indexOf("stco");
    if (stco < 4)
        return false;
    const auto at = [&bytes](int i) {
        return (quint32(quint8(bytes.at(i))) << 24) | (quint32(quint8(bytes.at(i + 1))) << 16)
               | (quint32(quint8(bytes.at(i + 2))) << 8) | quint32(quint8(bytes.at(i + 3)));
    };
    const quint32 count = at(stco + 8);
    if (count < 2)
        return false;
    const int last = stco + 12 + int(count - 1) * 4;
    const quint32 past = quint32(bytes.size()) + 4096;
    for (int i = 0; i < 4; ++i)
        bytes[last + i] = char((past >> (24 - 8 * i)) & 0xff);
    return TestSupport::writeFile(path, bytes);
}

} // namespace

class TestHeldMedia : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void heldAgainstDeclared_data()
    {
        QTest::addColumn<QString>("made");   // how the file is made
        QTest::addColumn<int>("verdict");
        QTest::addColumn<double>("declared"); // seconds, for one cut short
        QTest::addColumn<double>("plays");    // seconds: where its picture ends

        QTest::newRow("whole, its index first") << "first" << int(HeldMedia::Whole) << 0.0 << 0.0;
        QTest::newRow("whole, its index last") << "last" << int(HeldMedia::Whole) << 0.0 << 0.0;
        QTest::newRow("whole MOV with PCM sound") << "pcm" << int(HeldMedia::Whole) << 0.0 << 0.0;
        // As a broken copy or download leaves it: the index whole, the media
        // cut short; the picture plays up to its first sample past the end.
        QTest::newRow("cut short inside a keyframe") << "cut-short" << int(HeldMedia::CutShort) << 3.6 << 2.0;
        QTest::newRow("cut short, MOV with PCM sound") << "pcm-cut" << int(HeldMedia::CutShort) << 4.0 << -1.0;
        QTest::newRow("an index pointing past the end") << "past-end" << int(HeldMedia::CutShort) << 4.0 << -1.0;
        // Its index lost with its end: nothing tells what it was (and no
        // player reads it).
        QTest::newRow("cut short, its index last") << "last-cut" << int(HeldMedia::Unknown) << 0.0 << 0.0;
        QTest::newRow("fragmented") << "fragmented" << int(HeldMedia::Unknown) << 0.0 << 0.0;
        QTest::newRow("a transport stream") << "ts" << int(HeldMedia::Unknown) << 0.0 << 0.0;
        QTest::newRow("no file") << "missing" << int(HeldMedia::Unread) << 0.0 << 0.0;
    }

    void heldAgainstDeclared()
    {
        QFETCH(QString, made);
        QFETCH(int, verdict);
        QFETCH(double, declared);
        QFETCH(double, plays);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')
                                            + (made.startsWith(QLatin1String("pcm")) ? ".mov" : ".mp4"));
        const QStringList aac{"-c:a", "aac"};
        const QStringList pcm{"-c:a", "pcm_s16le"};
        const QStringList first{"-movflags", "+faststart"};
        bool ok = true;
        if (made == "first" || made == "past-end")
            ok = film(aac, first + QStringList{path}) && (made == "first" || lastChunkPastTheEnd(path));
        else if (made == "last" || made == "last-cut")
            ok = film(aac, {path}) && (made == "last" || cutAt(path, 0.6));
        else if (made == "pcm" || made == "pcm-cut")
            ok = film(pcm, first + QStringList{path}) && (made == "pcm" || cutAt(path, 0.7));
        else if (made == "cut-short")
            ok = ClipMaker::make(ClipMaker::CutShortMp4, path, 2.0);
        else if (made == "fragmented")
            ok = film(aac, {"-movflags", "frag_keyframe+empty_moov", path}) && cutAt(path, 0.6);
        else if (made == "ts")
            ok = film(aac, {"-f", "mpegts", path}) && cutAt(path, 0.6);
        QVERIFY(ok);

        HeldMedia::Facts facts;
        QCOMPARE(int(HeldMedia::of(path, &facts)), verdict);
        if (verdict != HeldMedia::CutShort) {
            QCOMPARE(facts.declaredUs, qint64(-1));
            return;
        }
        QVERIFY2(qAbs(facts.declaredUs / 1e6 - declared) < 0.1, qPrintable(QString::number(facts.declaredUs)));
        if (plays >= 0)
            QCOMPARE(facts.playsUs, qint64(plays * 1e6));
        else
            QVERIFY2(facts.playsUs > 0 && facts.playsUs < facts.declaredUs, qPrintable(QString::number(facts.playsUs)));
    }
};

QTEST_GUILESS_MAIN(TestHeldMedia)
#include "test_held_media.moc"
