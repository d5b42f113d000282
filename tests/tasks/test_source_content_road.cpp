// Whole tasks of the automatic file organization, with replacing on,
// against the box emulator, on sources that hold more than a picture and
// its sound: fonts attached to their subtitles, DVD picture subtitles (one
// of them past the picture's end), cover pictures, a phone's recording date
// and place, a film's title and chapters, split into segments or not; and
// sound as cameras write it beside a picture with B-frames (late sound, a
// short first language, an old AVI), every track of which must come back
// whole and in step with the picture where the parts were joined. The
// box keeps only the picture and the sound; the client puts back whatever
// the container the user asked for holds. A result takes its source's
// place only when it lacks nothing of it; otherwise the source stays as it
// is, the result beside it, the user is told what it lacks, and no later
// scan takes that source again. A result that could not be put into the
// container asked for (kept as MP4) is judged by the same rule.
#include "AutoTestAccess.h"
#include "EngineRoadTestAccess.h"
#include "TaskUiTestAccess.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QtTest>

using Access = AutoTestAccess;
using Road = EngineRoadTestAccess;

Q_DECLARE_METATYPE(ClipOptions)

namespace {

const QString kRecorded = QStringLiteral("2023-05-01T10:20:30.000000Z");
const QString kPlace = QStringLiteral("+37.3349-122.0090+040.000/");

// Puts into the workspace's tools an ffmpeg that fails every remux into
// Matroska (as a full disk or a kill would); restoreTools() brings the real
// tools back.
bool failMatroskaRemuxes(const TestWorkspace &ws)
{
    const QString tools = ws.filePath(QStringLiteral("ffmpeg"));
    const QString real = TestSupport::binDir() + QStringLiteral("/ffmpeg");
    if (!QFile::remove(tools) || !QDir().mkdir(tools))
        return false;
    for (const QString &name : QDir(real).entryList(QDir::Files)) {
        if (name != QLatin1String("ffmpeg"))
            QFile::link(real + QLatin1Char('/') + name, tools + QLatin1Char('/') + name);
    }
    const QString tool = tools + QStringLiteral("/ffmpeg");
    const QByteArray script = "#!/bin/sh\ncase \" $* \" in *\" -f matroska \"*) exit 1;; esac\nexec '"
                              + QFile::encodeName(real + QStringLiteral("/ffmpeg")) + "' \"$@\"\n";
    return TestSupport::writeFile(tool, script)
           && QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void restoreTools(const TestWorkspace &ws)
{
    const QString tools = ws.filePath(QStringLiteral("ffmpeg"));
    if (QFileInfo(tools).isSymLink())
        return;
    QDir(tools).removeRecursively();
    QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), tools);
}

// A small clip of the given length: 160x120, one AAC sound track.
ClipOptions smallClip(double seconds)
{
    ClipOptions clip;
    clip.seconds = seconds;
    clip.width = 160;
    clip.height = 120;
    clip.frameRate = QStringLiteral("10");
    clip.gop = 10;
    return clip;
}

// The value of a "key=value" tag of the options, "" when none.
QString tagOf(const QStringList &metadata, const QString &key)
{
    for (const QString &tag : metadata) {
        if (tag.startsWith(key + QLatin1Char('=')))
            return tag.mid(key.size() + 1);
    }
    return QString();
}

// The latitude and longitude part of an ISO 6709 place ("+37.3349-122.0090").
QString coordinatesOf(const QString &place)
{
    static const QRegularExpression form(QStringLiteral("^[+-][0-9.]+[+-][0-9.]+"));
    return form.match(place).captured(0);
}

} // namespace

class TestSourceContentRoad : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;

    ZNMainWindow &w() { return *m_window; }
    Ui::ZNMainWindow &ui() { return Access::ui(w()); }

    // File organization on the folder, replacing its sources: balanced,
    // H.264, MP4 or the source's own format.
    void start(const QString &folder, bool outputMp4)
    {
        w().switchPage(1);
        ui().lineEdit_autoPath->setText(folder);
        ui().lineEdit_auto_savePath->setText(QString());
        if (ui().pushButton_cover->property("ActType").toString() == QLatin1String("cover_no"))
            ui().pushButton_cover->click();
        ui().btn_cps_balanced_2->click();
        ui().radioButton_0->click();
        (outputMp4 ? ui().radioButton_2 : ui().radioButton_3)->click();
        BoxAnswerer answerer;
        ui().btn_start_stop->click();
        QVERIFY(Access::running(w()));
    }

    void stop()
    {
        BoxAnswerer answerer;
        ui().btn_start_stop->click();
        QVERIFY(!Access::running(w()));
    }

    NetworkTaskStruct onlyTask(const QString &source)
    {
        Access::waitForScan(w());
        const QList<NetworkTaskStruct> tasks = Road::tasks(w());
        if (tasks.size() != 1 || tasks.first().intPath != source)
            return NetworkTaskStruct();
        return tasks.first();
    }

    static QStringList resultsIn(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*_KV*")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        // Long sources are split into three segments.
        const QString failure = road::startRoad(m_ws, m_box, {"--max-load", "5"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_window.reset(new ZNMainWindow);
        m_window->show();
    }

    void cleanupTestCase() { m_window.reset(); }

    void cleanup()
    {
        if (Access::running(w()))
            Access::stop(w());
    }

    void sourceContentKept_data()
    {
        QTest::addColumn<QString>("name");          // the source's file name
        QTest::addColumn<ClipOptions>("clip");
        QTest::addColumn<bool>("outputMp4");        // MP4, else the source's own format
        QTest::addColumn<bool>("remuxFails");       // the remux into the source's format fails
        QTest::addColumn<int>("segments");          // the segments sent to the box (1: not split)
        QTest::addColumn<QString>("replacedBy");    // the result's name in place of the source ("": kept)
        QTest::addColumn<QStringList>("content");   // the result's streams (TestClips::contentOf)
        QTest::addColumn<QStringList>("lacked");    // what the user is told the result lacks

        const QStringList plain{"video h264", "audio aac"};

        ClipOptions font = smallClip(4.0);
        font.attachedFont = true;
        QTest::newRow("MKV, ASS subtitle with its font, kept as MKV")
            << "film.mkv" << font << false << false << 1 << "film.mkv"
            << (plain + QStringList{"subtitle ass eng", "attachment ttf VintrelSans.ttf"}) << QStringList();
        QTest::newRow("MKV, ASS subtitle with its font, into MP4")
            << "film.mkv" << font << true << false << 1 << ""
            << (plain + QStringList{"subtitle mov_text eng"}) << QStringList{"the font VintrelSans.ttf"};

        ClipOptions dvd = smallClip(4.0);
        dvd.dvdSubtitleCues = {0.5, 2.5};
        QTest::newRow("MKV, DVD subtitle only, into MP4")
            << "film.mkv" << dvd << true << false << 1 << "" << plain << QStringList{"the English subtitle"};
        QTest::newRow("MKV, DVD subtitle, kept as MKV, the remux fails")
            << "film.mkv" << dvd << false << true << 1 << "" << plain << QStringList{"the English subtitle"};
        ClipOptions late = smallClip(6.0);
        late.dvdSubtitleCues = {0.5, 2.5, 7.0};
        QTest::newRow("MKV, DVD subtitle past the picture's end, kept as MKV")
            << "film.mkv" << late << false << false << 1 << "film.mkv"
            << (plain + QStringList{"subtitle dvd_subtitle eng"}) << QStringList();

        ClipOptions cover = smallClip(4.0);
        cover.cover = true;
        QTest::newRow("MP4 with a cover, kept as MP4")
            << "clip.mp4" << cover << true << false << 1 << "clip.mp4" << (plain + QStringList{"cover mjpeg"})
            << QStringList();
        QTest::newRow("MKV with a cover, kept as MKV")
            << "film.mkv" << cover << false << false << 1 << "film.mkv" << (plain + QStringList{"cover mjpeg"})
            << QStringList();

        ClipOptions phone = smallClip(4.0);
        phone.metadata = QStringList{"creation_time=" + kRecorded, "location=" + kPlace};
        QTest::newRow("MOV phone recording, into MP4")
            << "walk.mov" << phone << true << false << 1 << "walk.mp4" << plain << QStringList();
        ClipOptions longPhone = smallClip(40.0);
        longPhone.metadata = QStringList{"creation_time=" + kRecorded,
                                         "com.apple.quicktime.location.ISO6709=" + kPlace};
        QTest::newRow("MOV phone recording, place in Apple's key, split, into MP4")
            << "walk.mov" << longPhone << true << false << 3 << "walk.mp4" << plain << QStringList();

        ClipOptions film = smallClip(10.0);
        film.metadata = QStringList{"title=The Film", "creation_time=" + kRecorded};
        film.chapters = QStringList{"One", "Two"};
        QTest::newRow("MKV film with a title, chapters and a date, kept as MKV")
            << "film.mkv" << film << false << false << 1 << "film.mkv" << plain << QStringList();
        ClipOptions longFilm = smallClip(40.0);
        longFilm.metadata = QStringList{"title=The Film"};
        longFilm.chapters = QStringList{"One", "Two"};
        longFilm.cover = true;
        // Its cover makes it go through the conversion for the box, which
        // keeps the film's 10 frames a second: x264 puts a key frame every
        // 25 s of it, and the split finds two parts.
        QTest::newRow("MKV film with a title, chapters and a cover, split, kept as MKV")
            << "film.mkv" << longFilm << false << false << 2 << "film.mkv" << (plain + QStringList{"cover mjpeg"})
            << QStringList();

        // Sound as cameras and encoders write it beside a picture with
        // B-frames, marked with a white frame and a beep each second: split,
        // every track must come back whole and in step.
        ClipOptions marked = smallClip(32.0);
        marked.frameRate = QStringLiteral("25");
        marked.gop = 50;
        marked.syncMarks = true;
        marked.audioTracks = {{QStringLiteral("eng"), QString()}, {QStringLiteral("chi"), QString()}};
        const QStringList twoLanguages{"video h264", "audio aac eng", "audio aac chi"};
        QTest::newRow("B-frames, two languages, split, into MP4")
            << "film.mp4" << marked << true << false << 3 << "film.mp4" << twoLanguages << QStringList();
        QTest::newRow("B-frames, two languages, split, kept as MKV")
            << "film.mkv" << marked << false << false << 3 << "film.mkv" << twoLanguages << QStringList();
        ClipOptions lateSound = marked;
        lateSound.seconds = 36.0;
        lateSound.audioTracks = {{QStringLiteral("eng"), QString(), 14.0, -1.0}};
        QTest::newRow("sound from 14 s on, split, kept as MKV")
            << "film.mkv" << lateSound << false << false << 3 << "film.mkv"
            << QStringList{"video h264", "audio aac eng"} << QStringList();
        ClipOptions shortFirst = marked;
        shortFirst.seconds = 36.0;
        shortFirst.audioTracks[0].seconds = 12.0;
        QTest::newRow("first language of 12 s, split, into MP4")
            << "film.mp4" << shortFirst << true << false << 3 << "film.mp4" << twoLanguages << QStringList();
        // Surround sound as films carry it: AC3 or E-AC3 in 5.1 with side
        // channels, converted for the box, split; it comes back with all
        // six channels.
        ClipOptions surround = marked;
        surround.seconds = 40.0;
        surround.audioCodec = QStringLiteral("ac3");
        surround.audioLayout = QStringLiteral("5.1(side)");
        surround.audioTracks = {{QStringLiteral("eng"), QString()}};
        QTest::newRow("AC3 5.1(side), split, kept as MKV")
            << "film.mkv" << surround << false << false << 3 << "film.mkv"
            << QStringList{"video h264", "audio aac eng"} << QStringList();
        surround.audioCodec = QStringLiteral("eac3");
        QTest::newRow("E-AC3 5.1(side), split, into MP4")
            << "film.mkv" << surround << true << false << 3 << "film.mp4"
            << QStringList{"video h264", "audio aac eng"} << QStringList();
        // An old AVI: MPEG-4 part 2 and two MP3 tracks, converted for the
        // box, split and kept as AVI (which keeps no language).
        ClipOptions avi = marked;
        avi.videoCodec = QStringLiteral("mpeg4");
        avi.audioCodec = QStringLiteral("libmp3lame");
        avi.gop = 25;
        QTest::newRow("old AVI, split, kept as AVI")
            << "old.avi" << avi << false << false << 3 << "old.avi"
            << QStringList{"video h264", "audio aac", "audio aac"} << QStringList();
    }

    void sourceContentKept()
    {
        QFETCH(QString, name);
        QFETCH(ClipOptions, clip);
        QFETCH(bool, outputMp4);
        QFETCH(bool, remuxFails);
        QFETCH(int, segments);
        QFETCH(QString, replacedBy);
        QFETCH(QStringList, content);
        QFETCH(QStringList, lacked);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        const QString folder = m_ws.filePath(QStringLiteral("content-") + tag);
        const QString source = folder + QLatin1Char('/') + name;
        QVERIFY(TestClips::make(source, clip));
        const QByteArray before = road::md5Of(source);
        QVERIFY(m_box->clearFaults());
        m_box->clearLog();

        auto tools = qScopeGuard([this]() { restoreTools(m_ws); });
        if (remuxFails)
            QVERIFY(failMatroskaRemuxes(m_ws));
        start(folder, outputMp4);
        BoxAnswerer answerer;
        const NetworkTaskStruct t = onlyTask(source);
        QVERIFY(t.isAuto && t.auto_replace);
        QTRY_VERIFY_WITH_TIMEOUT(!Road::hasTask(w(), t.selfTaskId), 120000);
        restoreTools(m_ws);
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), segments);

        const TaskRecord row = road::record(t.selfTaskId);
        QCOMPARE(row.status, 1);
        const QString result = row.outPath;
        if (lacked.isEmpty()) {
            QCOMPARE(result, folder + QLatin1Char('/') + replacedBy);
            QCOMPARE(QFileInfo::exists(source), result == source);
            QVERIFY(road::md5Of(result) != before);
            QCOMPARE(resultsIn(folder), QStringList());
            QTest::qWait(100);
            QCOMPARE(answerer.texts, QStringList());
        } else {
            QCOMPARE(road::md5Of(source), before);
            QCOMPARE(resultsIn(folder).size(), 1);
            QCOMPARE(result, folder + QLatin1Char('/') + resultsIn(folder).first());
            QTRY_COMPARE(answerer.texts.size(), 1);
            // A result that could not be put into the source's format says so too.
            const QString container =
                remuxFails ? QStringLiteral("The compressed file could not be saved as %1 and is saved as MP4 at %2\n")
                                 .arg(QFileInfo(name).suffix().toUpper(), QDir::toNativeSeparators(result))
                           : QString();
            QCOMPARE(answerer.texts.first(),
                     QStringLiteral("Task file:%1\n\n%2The compressed file lacks part of its source: %3. The source "
                                    "is kept, and the compressed file is saved beside it as %4")
                         .arg(name, container, lacked.join(QStringLiteral("; ")), QDir::toNativeSeparators(result)));
        }
        QCOMPARE(TestClips::contentOf(result), content);
        QCOMPARE(TestClips::decodeErrors(result), QString());
        if (clip.syncMarks) {
            // Every track whole, without a hole or an overlap, and heard in
            // step with the picture within a frame (40 ms) at every second.
            const QStringList seams = TestClips::audioSeams(result);
            QVERIFY2(seams.isEmpty(), qPrintable(seams.join(QStringLiteral("; "))));
            const QList<QList<double>> offsets = TestClips::syncOffsets(result);
            QCOMPARE(offsets.size(), clip.audioTracks.size());
            for (int k = 0; k < offsets.size(); ++k) {
                const ClipTrack track = clip.audioTracks.at(k);
                const double heard = track.seconds > 0 ? track.seconds : clip.seconds - track.start;
                QVERIFY2(offsets.at(k).size() >= int(heard) - 2,
                         qPrintable(QStringLiteral("audio %1: %2 seconds heard").arg(k + 1).arg(offsets.at(k).size())));
                for (double ms : offsets.at(k))
                    QVERIFY2(qAbs(ms) <= 40.0, qPrintable(QStringLiteral("audio %1 off by %2 ms").arg(k + 1).arg(ms)));
            }
        }

        // Surround sound keeps its six channels, the five full-range ones
        // heard (the low one carries little of a tone above its band).
        if (!clip.audioLayout.isEmpty()) {
            QCOMPARE(TestClips::audioLayoutsOf(result), QStringList{"6 5.1"});
            const int heard = TestClips::channelsHeard(result);
            QVERIFY2(heard >= 5, qPrintable(QString::number(heard)));
        }

        // Each picture of a DVD subtitle decodes where the source shows it.
        if (content.contains(QStringLiteral("subtitle dvd_subtitle eng"))) {
            const QList<double> shown = TestClips::subtitleShownAt(result);
            QCOMPARE(shown.size(), clip.dvdSubtitleCues.size());
            for (int i = 0; i < shown.size(); ++i)
                QVERIFY2(qAbs(shown.at(i) - clip.dvdSubtitleCues.at(i)) < 0.1, qPrintable(QString::number(shown.at(i))));
        }
        // What the source says of itself, the result says too.
        if (lacked.isEmpty()) {
            const QMap<QString, QString> tags = TestClips::tagsOf(result);
            const QString recorded = tagOf(clip.metadata, QStringLiteral("creation_time"));
            if (!recorded.isEmpty()) {
                const QDateTime at = QDateTime::fromString(tags.value(QStringLiteral("creation_time")), Qt::ISODateWithMs);
                QVERIFY2(at.isValid() && qAbs(at.msecsTo(QDateTime::fromString(recorded, Qt::ISODateWithMs))) < 1000,
                         qPrintable(tags.value(QStringLiteral("creation_time"))));
            }
            QString place = tagOf(clip.metadata, QStringLiteral("location"));
            if (place.isEmpty())
                place = tagOf(clip.metadata, QStringLiteral("com.apple.quicktime.location.ISO6709"));
            if (!place.isEmpty())
                QCOMPARE(coordinatesOf(tags.value(QStringLiteral("location"))), coordinatesOf(place));
            QCOMPARE(tags.value(QStringLiteral("title")), tagOf(clip.metadata, QStringLiteral("title")));
            QCOMPARE(TestClips::chaptersOf(result), clip.chapters.size());
        }
        QCOMPARE(road::leftovers(folder), QStringList());

        // The next scan takes nothing: neither the result nor a source kept.
        Access::timerTick(w());
        QVERIFY(Road::tasks(w()).isEmpty());
        stop();
        QCOMPARE(m_box->requests(QStringLiteral("/upload/compress")).size(), segments);
    }
};

QTEST_MAIN(TestSourceContentRoad)
#include "test_source_content_road.moc"
