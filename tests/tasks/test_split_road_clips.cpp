// Files as people bring them to the box, each long enough to be split, sent
// through the whole road of a task (split, upload, compression by the box
// emulator, download, join, the container asked for) with the box returning
// its picture with B-frames and without. Each result must be whole and in
// step: every frame of the source back, from its first picture on (for a
// variable-rate source, the same span of pictures), every second's mark in the picture, the sound
// within one frame of where the source has it at every one of them, every
// track with its channels and, where the container keeps them, its title;
// in the container asked for, decoding without an error.
//
// Run with "-clip NAME" for the rows of one clip only (CTest runs each clip
// as a test of its own, in parallel).
#include "ClipMaker.h"
#include "EngineRoadTestAccess.h"
#include "LogShown.h"

#include <QtTest>

using Access = EngineRoadTestAccess;

namespace {

// Long enough to be split (the client splits from 30 s on); with four load
// units free beside the reserve, the parts are 9 s long, the last one 3 s.
const double kSeconds = 33.0;

QString g_onlyClip;

struct ClipRow
{
    const char *id;
    ClipMaker::Kind kind;
    // Where open GOPs leave no point within reach at which a part decodes
    // whole on its own, a file may go whole, or in fewer parts; the TV
    // recording starts a GOP afresh every 8 s, and is split.
    bool mustSplit;
};

const ClipRow kClips[] = {
    {"x265", ClipMaker::X265DefaultGop, false},
    {"open-gop-ts", ClipMaker::OpenGopTs, true},
    {"sound-first", ClipMaker::SoundFirst, true},
    {"screen", ClipMaker::ScreenRecording, true},
    {"empty-track", ClipMaker::EmptyAudioTrack, true},
    {"surround", ClipMaker::SurroundAc3, true},
    {"named-tracks", ClipMaker::NamedAudioTracks, true},
    {"m2ts", ClipMaker::Avchd, true},
};

// The decoder's reordering depth of the first video stream: above 0 when
// the picture has B-frames.
int reorderDepth(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=has_b_frames", "-of",
                               "default=nw=1:nk=1", path},
                              &out))
        return -1;
    // A transport stream's streams are listed twice: in their program, then alone.
    bool ok = false;
    const int depth = out.trimmed().split('\n').value(0).trimmed().toInt(&ok);
    return ok ? depth : -1;
}

} // namespace

class TestSplitRoadClips : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;
    QMap<int, ClipMarks> m_sources;

private slots:
    void initTestCase()
    {
        registerRecordMetaTypes();
        QVERIFY(m_ws.isValid());
        // A preset that writes B-frames unless the task switches them off.
        m_box.reset(new BoxEmulator);
        QVERIFY2(m_box->start({"--preset", "superfast", "--max-load", "6"}), qPrintable(m_box->errorString()));
        QVERIFY(road::pointClientAt(m_ws, *m_box));
        m_window.reset(new ZNMainWindow);
    }

    void cleanupTestCase() { m_window.reset(); }

    void splitRoad_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mustSplit");
        QTest::addColumn<QString>("container"); // as the client offers: MP4 or the source's own
        QTest::addColumn<bool>("bFrames");      // the box's picture has B-frames

        for (const ClipRow &clip : kClips) {
            if (!g_onlyClip.isEmpty() && g_onlyClip != QLatin1String(clip.id))
                continue;
            QStringList containers{QStringLiteral("mp4")};
            const QString own = QFileInfo(ClipMaker::fileName(clip.kind)).suffix();
            if (!containers.contains(own))
                containers << own;
            for (const QString &container : qAsConst(containers)) {
                for (bool bFrames : {true, false}) {
                    QTest::addRow("%s/%s/%s", clip.id, qPrintable(container), bFrames ? "b-frames" : "no-b-frames")
                        << int(clip.kind) << clip.mustSplit << container << bFrames;
                }
            }
        }
    }

    void splitRoad()
    {
        QFETCH(int, kind);
        QFETCH(bool, mustSplit);
        QFETCH(QString, container);
        QFETCH(bool, bFrames);
        const auto clip = ClipMaker::Kind(kind);
        const QString name = ClipMaker::fileName(clip);

        // Each clip is made and measured once, and copied for each row.
        const QString made = m_ws.filePath(QStringLiteral("clips/") + name);
        if (!m_sources.contains(kind)) {
            QVERIFY(ClipMaker::make(clip, made, kSeconds));
            ClipMarks marks;
            QString error;
            QVERIFY2(ClipMeasure::measure(made, &marks, &error), qPrintable(error));
            QVERIFY2(marks.white.size() >= int(kSeconds) - 1, qPrintable(QString::number(marks.white.size())));
            const QString unlike = ClipMaker::unlike(clip, made);
            QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
            if (ClipMaker::variableRate(clip))
                QVERIFY2(marks.frames < (marks.lastFrame - marks.firstFrame) / ClipMaker::frameSeconds(clip) * 0.8,
                         qPrintable(QString::number(marks.frames)));
            m_sources.insert(kind, marks);
        }
        const ClipMarks source = m_sources.value(kind);
        const QString folder = m_ws.filePath(QString::fromLatin1(QTest::currentDataTag()).replace('/', '-'));
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(made, path));
        const QString asked = folder + QLatin1Char('/') + QFileInfo(name).completeBaseName()
                              + QStringLiteral("_KV.") + container;

        // What the client logged, shown when the row fails.
        LogShown log(folder + QStringLiteral("/client.log"));
        CompressParams params = road::smallParams();
        params.disableBFrame = bFrames ? 0 : 1;
        m_box->clearLog();
        BoxAnswerer answerer;
        const NetworkTaskStruct t = Access::createTask(*m_window, path, container, params, -1, false, false, asked);
        QTRY_VERIFY_WITH_TIMEOUT(!Access::hasTask(*m_window, t.selfTaskId), 180000);
        const int parts = m_box->requests(QStringLiteral("/upload/compress")).size();
        const TaskRecord row = road::record(t.selfTaskId);
        const QString said = QStringLiteral("%1 parts sent; told: %2")
                                 .arg(parts)
                                 .arg(answerer.texts.isEmpty() ? QStringLiteral("nothing")
                                                               : answerer.texts.join(QStringLiteral(" | ")));
        QVERIFY2(row.status == 1, qPrintable(QStringLiteral("status %1, %2").arg(row.status).arg(said)));
        if (mustSplit)
            QVERIFY2(parts >= 2, qPrintable(said));
        qInfo("%s", qPrintable(said));

        // In the container asked for, under the name asked for.
        QCOMPARE(row.outPath, asked);
        QCOMPARE(ClipMeasure::containerOf(asked), container);
        const int depth = reorderDepth(asked);
        QVERIFY2(bFrames ? depth > 0 : depth == 0, qPrintable(QString::number(depth)));

        // Everything found wrong is told at once.
        ClipMarks result;
        QString error;
        QVERIFY2(ClipMeasure::measure(asked, &result, &error), qPrintable(error));
        QStringList faults;
        const QString decoded = TestClips::decodeErrors(asked);
        if (!decoded.isEmpty())
            faults << QStringLiteral("decoding says: ") + decoded.left(300);
        const double frame = ClipMaker::frameSeconds(clip);
        // Frame by frame, from the first picture on (copies of it a box
        // put before it, where the picture began after the sound, stand for
        // the time before the picture): a variable-rate picture may come
        // back at a constant rate, over the same span.
        if (ClipMaker::variableRate(clip)) {
            const double span = result.lastFrame - result.firstFrame;
            const double sourceSpan = source.lastFrame - source.firstFrame;
            if (qAbs(span - sourceSpan) > frame + 0.001)
                faults << QStringLiteral("%1 s of pictures, the source has %2 s")
                              .arg(span, 0, 'f', 3)
                              .arg(sourceSpan, 0, 'f', 3);
        } else if (result.frames - result.leadingCopies != source.frames - source.leadingCopies) {
            faults << QStringLiteral("%1 frames (after %2 copies of the first), the source has %3")
                          .arg(result.frames - result.leadingCopies)
                          .arg(result.leadingCopies)
                          .arg(source.frames - source.leadingCopies);
        }
        // Second by second.
        faults << ClipMeasure::syncFaults(source, result, frame * 1000.0 + 1.0);
        // Every track that sounds, with its channels, and its title where
        // the container keeps one.
        for (int i = 0; i < source.channels.size(); ++i) {
            if (source.channels.at(i) == 0)
                continue;
            if (result.channels.value(i) != source.channels.at(i))
                faults << QStringLiteral("audio %1: %2 channels, the source has %3")
                              .arg(i + 1)
                              .arg(result.channels.value(i))
                              .arg(source.channels.at(i));
            if (container == QLatin1String("mkv") && result.titles.value(i) != source.titles.at(i))
                faults << QStringLiteral("audio %1 titled \"%2\", the source's \"%3\"")
                              .arg(i + 1)
                              .arg(result.titles.value(i), source.titles.at(i));
        }
        if (faults.size() > 10)
            faults = faults.mid(0, 10) << QStringLiteral("and %1 more").arg(faults.size() - 10);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(road::leftovers(folder), QStringList());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("-clip"));
    if (at > 0 && at + 1 < args.size()) {
        g_onlyClip = args.at(at + 1);
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    TestSplitRoadClips test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, args);
}

#include "test_split_road_clips.moc"
