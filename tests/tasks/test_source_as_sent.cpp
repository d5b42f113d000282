// What a result is held against: the source as it was sent, read while the
// box compressed it. A read of the source or of the result that failed (an
// input/output error of a failing disk or a share, with half an answer or
// none) is no verdict: the result stays, is checked again, and the task
// finishes once the tool answers, without a word of a result that plays
// otherwise. A source renamed, given other rights, or removed after it was
// sent costs no result: the result is held against what was sent and kept
// under its own name, replacing nothing but the file it was made from. A
// split task takes its sound from the file that was split: gone from its
// name, the parts cannot be joined, and the user is told why.
#include "EngineRoadTestAccess.h"
#include "FinishingTestSupport.h"

#include "ShownMedia.h"
#include "TaskFinishing.h"
#include "ZNProcessManager.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using Access = EngineRoadTestAccess;

namespace {

QString tagOf(const char *dataTag)
{
    return QString::fromLatin1(dataTag).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")),
                                                QStringLiteral("-"));
}

// The failure notice of the task of that source, as the window shows it.
QString failureNotice(const QString &source, const QString &reason)
{
    return QStringLiteral("Task file:%1\n\n%2").arg(QFileInfo(source).fileName(), reason);
}

// How many pictures a decoder gives of the file's picture.
int decodedFrames(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "V:0", "-count_frames", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=nw=1:nk=1", path},
                              &out))
        return -1;
    return out.trimmed().toInt();
}

// The file written over in place as "rsync --inplace -t" leaves it: the
// same picture with another sound (made at `other`), as many bytes as
// before (zeros after its end), and its modification time put back. Only
// its change time tells.
bool rewriteInPlace(const QString &path, const QString &other)
{
    const QFileInfo before(path);
    const QDateTime modified = before.lastModified();
    if (!TestSupport::runTool(TestSupport::ffmpegPath(), {"-y", "-v", "error", "-i", path, "-map", "0", "-c:v", "copy",
                                                          "-c:a", "aac", "-b:a", "32k", "-af", "volume=0.25", other}))
        return false;
    QByteArray bytes = TestSupport::readFile(other);
    if (bytes.isEmpty() || bytes.size() > before.size())
        return false;
    bytes.append(QByteArray(int(before.size() - bytes.size()), '\0'));
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == before.size() && file.flush()
           && file.setFileTime(modified, QFileDevice::FileModificationTime)
           && QFileInfo(path).lastModified() == modified && QFileInfo(path).size() == before.size();
}

} // namespace

class TestSourceAsSent : public QObject
{
    Q_OBJECT

    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    QString m_short; // sent whole
    QString m_long;  // long enough to be split

    // The source of a row, a copy of the clip in a folder of the row's own.
    QString sourceFor(const QString &clip, const QString &what)
    {
        const QString folder = m_ws.filePath(what + QLatin1Char('/') + tagOf(QTest::currentDataTag()));
        const QString source = folder + QStringLiteral("/src.mp4");
        if (!QDir().mkpath(folder) || !QFile::copy(clip, source))
            return QString();
        return source;
    }

private slots:
    void initTestCase()
    {
        const QString failure = road::startRoad(m_ws, m_box, {"--max-load", "6"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_short = m_ws.filePath(QStringLiteral("clips/short.mp4"));
        m_long = m_ws.filePath(QStringLiteral("clips/long.mp4"));
        QVERIFY(QDir().mkpath(m_ws.filePath(QStringLiteral("clips"))));
        QVERIFY(TestClips::make(m_short, road::busyClip(4.0)));
        // Split from 30 s on.
        QVERIFY(TestClips::make(m_long, road::busyClip(31.0)));
        // The checks that could not run are tried again at once.
        TaskFinishing::setFirstRecheckDelayForTests(200);
    }

    void cleanupTestCase() { TaskFinishing::setFirstRecheckDelayForTests(0); }

    void init()
    {
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();
    }

    // The packet read of the source, or of the result, fails twice (the
    // read made while the box compresses, and the check's; the check's
    // and the next one), then the tool answers.
    void failedReadIsNoVerdict_data()
    {
        QTest::addColumn<QString>("road"); // "whole" or "split"
        QTest::addColumn<QString>("file"); // whose read fails: "source" or "result"
        QTest::addColumn<QString>("how");  // "eio": an error and nothing; "half": half an answer, then the error
        for (const char *road : {"whole", "split"}) {
            for (const char *file : {"source", "result"}) {
                for (const char *how : {"eio", "half"})
                    QTest::addRow("%s, %s, %s", road, file, how) << road << file << how;
            }
        }
    }

    void failedReadIsNoVerdict()
    {
        QFETCH(QString, road);
        QFETCH(QString, file);
        QFETCH(QString, how);
        const bool split = road == QLatin1String("split");
        const QString source = sourceFor(m_short, QStringLiteral("failed-read"));
        QVERIFY(!source.isEmpty());
        const QByteArray sum = road::md5Of(source);
        ZNMainWindow w;
        BoxAnswerer answerer;
        NetworkTaskStruct t;
        {
            // The result is read under its staging name; a join's own check
            // reads it in the join's run folder.
            ProbeStandIn standIn(
                m_ws, packetReadFails(how, file == QLatin1String("source") ? filePattern(source) : resultPattern(), 2));
            QVERIFY(standIn.isReady());
            if (split) {
                t = twoPartTask(source, QFileInfo(source).absolutePath() + QStringLiteral("/src_KV123456_Vintrel.mp4"),
                                QStringLiteral("mp4"), true);
                QVERIFY(!t.selfTaskId.isEmpty());
                Access::addTask(w, t);
                Access::finishJob(w, true, t, t.segments.first().subSelfTaskId);
            } else {
                t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 120000);
            // Both failures happened: the rule was met, not passed by.
            QCOMPARE(TestSupport::readFile(m_ws.filePath(QStringLiteral("ffmpeg/failed"))).count('\n'), 2);
        }
        const TaskRecord row = road::record(t.selfTaskId);
        QVERIFY2(row.status == 1, qPrintable(answerer.texts.join(QLatin1Char('|'))));
        QCOMPARE(answerer.texts, QStringList());
        QCOMPARE(row.outPath, t.outPath);
        QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
        QCOMPARE(decodedFrames(row.outPath), decodedFrames(source));
        QCOMPARE(road::md5Of(source), sum);
        QTRY_COMPARE(road::leftovers(QFileInfo(source).absolutePath()), QStringList());
        QFile::remove(row.outPath);
    }

    // What happens to the source while the box compresses it, once what was
    // sent has been read; "finishing": at the start of the finishing, as the
    // result's streams are read.
    void sourceMovedWhileCompressed_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("meanwhile"); // "renamed", "rights", "removed", "rewritten"
        QTest::addColumn<bool>("finishing");
        QTest::addColumn<bool>("automatic"); // replacing its source
        QTest::addColumn<bool>("finished");
        QTest::newRow("whole, renamed") << "whole" << "renamed" << false << false << true;
        QTest::newRow("whole, rights changed, automatic") << "whole" << "rights" << false << true << true;
        QTest::newRow("whole, removed, automatic") << "whole" << "removed" << false << true << true;
        QTest::newRow("whole, removed as it finishes, automatic") << "whole" << "removed" << true << true << true;
        QTest::newRow("split, rights changed, automatic") << "split" << "rights" << false << true << true;
        QTest::newRow("split, removed as it finishes, automatic") << "split" << "removed" << true << true << true;
        // Nothing to take the sound from.
        QTest::newRow("split, renamed") << "split" << "renamed" << false << false << false;
        // Another sound of the same size written over it in place, its
        // modification time put back (rsync --inplace -t): saved again.
        QTest::newRow("split, rewritten in place, its time put back") << "split" << "rewritten" << false << false
                                                                       << false;
    }

    void sourceMovedWhileCompressed()
    {
        QFETCH(QString, road);
        QFETCH(QString, meanwhile);
        QFETCH(bool, finishing);
        QFETCH(bool, automatic);
        QFETCH(bool, finished);
        const bool split = road == QLatin1String("split");
        const QString source = sourceFor(split ? m_long : m_short, QStringLiteral("moved"));
        QVERIFY(!source.isEmpty());
        const QString folder = QFileInfo(source).absolutePath();
        const QString renamed = folder + QStringLiteral("/renamed.mp4");
        const int frames = decodedFrames(source);
        const auto change = [&]() {
            if (meanwhile == QLatin1String("renamed"))
                return QFile::rename(source, renamed);
            if (meanwhile == QLatin1String("removed"))
                return QFile::remove(source);
            if (meanwhile == QLatin1String("rewritten"))
                return rewriteInPlace(source, m_ws.filePath(QStringLiteral("clips/other-sound.mp4")));
            return QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadUser);
        };
        std::unique_ptr<ProbeStandIn> remover;
        if (finishing) {
            // Removed as the finishing reads the result's streams.
            const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffprobe"));
            remover.reset(new ProbeStandIn(m_ws, "case \"$*\" in *stream=index,codec_type,codec_name*_kvtmp*) rm -f '"
                                                     + QFile::encodeName(source) + "';; esac\nexec '" + real
                                                     + "' \"$@\"\n"));
            QVERIFY(remover->isReady());
        }
        QVERIFY(m_box->setFaults(QJsonObject{{"stallTaskAtPercent", 50}}));
        ZNMainWindow w;
        BoxAnswerer answerer;
        const QString outPath = automatic ? Access::autoOutputPath(source, QStringLiteral("mp4")) : QString();
        const NetworkTaskStruct t = Access::createTask(w, source, QStringLiteral("mp4"), road::smallParams(), -1,
                                                       automatic, automatic, outPath);
        // On the box, and what was sent read.
        QTRY_VERIFY_WITH_TIMEOUT(!m_box->requests(QStringLiteral("/upload/compress")).isEmpty(), 120000);
        ShownMedia::Read read = ShownMedia::NoAnswer;
        ShownMedia::Facts facts;
        QTRY_VERIFY_WITH_TIMEOUT(Access::task(w, t.selfTaskId).sourceStamp.isSet()
                                     && ShownMedia::keptAsStamped(Access::task(w, t.selfTaskId).sourceStamp, &read,
                                                                  &facts),
                                 120000);
        QCOMPARE(int(read), int(ShownMedia::Readable));
        if (!finishing)
            QVERIFY(change());
        const QByteArray sum = QFileInfo::exists(source) && !finishing ? road::md5Of(source) : QByteArray();
        QVERIFY(m_box->clearFaults());
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(w, t.selfTaskId), 180000);
        remover.reset();

        const TaskRecord row = road::record(t.selfTaskId);
        if (!finished) {
            QCOMPARE(row.status, 0);
            const QString reason = meanwhile == QLatin1String("rewritten") ? TaskFinishing::sourceChangedText()
                                                                           : TaskFinishing::splitSourceGoneText();
            QTRY_COMPARE(answerer.texts, QStringList{failureNotice(source, reason)});
            QVERIFY(!QFileInfo::exists(row.outPath));
        } else {
            QVERIFY2(row.status == 1, qPrintable(answerer.texts.join(QLatin1Char('|'))));
            // Kept under its own name, whole; no source replaced.
            QCOMPARE(row.outPath, t.outPath);
            QCOMPARE(TaskFinishing::checkResult(row.outPath, -1), TaskFinishing::Sound);
            QVERIFY(qAbs(decodedFrames(row.outPath) - frames) <= 1);
            QCOMPARE(answerer.texts, QStringList());
        }
        if (meanwhile == QLatin1String("renamed"))
            QVERIFY(QFileInfo::exists(renamed) && !QFileInfo::exists(source));
        else if (meanwhile == QLatin1String("removed"))
            QVERIFY(!QFileInfo::exists(source));
        else
            QCOMPARE(road::md5Of(source), sum);
        QTRY_COMPARE(road::leftovers(folder), QStringList());
    }
};

QTEST_MAIN(TestSourceAsSent)
#include "test_source_as_sent.moc"
