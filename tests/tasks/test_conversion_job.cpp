// The MP4 conversion job with real ffmpeg on generated clips the box cannot
// take as they are: the copy beside the source, progress, the next status,
// reuse of an earlier copy only when it is sound, failures, and the run
// stopped when its task is deleted or the window goes.
#include "EngineFixture.h"
#include "TestSupport.h"

#include "NetworkManager.h"
#include "ThreadPool.h"
#include "ZNUtil.h"

#include <QDateTime>
#include <QtTest>

Q_DECLARE_METATYPE(ClipOptions)

namespace {

// Collects the engine's signals on the test's thread, queued as the window
// gets them.
struct Recorder : QObject
{
    explicit Recorder(TaskEngine *engine)
    {
        connect(engine, &TaskEngine::sig_taskStatusChanged, this,
                [this](QString id, int status, bool) { statuses << qMakePair(id, status); }, Qt::QueuedConnection);
        connect(engine, &TaskEngine::sig_taskProgress, this,
                [this](NetworkTaskStruct t) { progress << t.progress; }, Qt::QueuedConnection);
        connect(engine, &TaskEngine::sig_textMsg, this, [this](QString text) { notices << text; },
                Qt::QueuedConnection);
    }
    QList<int> statusesOf(const QString &id) const
    {
        QList<int> result;
        for (const auto &s : statuses) {
            if (s.first == id)
                result << s.second;
        }
        return result;
    }
    QList<QPair<QString, int>> statuses;
    QList<int> progress;
    QStringList notices;
};

bool isFit(const QString &path)
{
    int bits = 0;
    float rate = 0.0f;
    return ZNUtil::parseFileStream(path, bits, rate);
}

// How many frames of the file's first moving picture a decoder shows; -1
// when ffprobe could not read them.
int framesOf(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool(TestSupport::ffprobePath(),
                              {"-v", "error", "-select_streams", "V:0", "-count_frames", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", path},
                              &out))
        return -1;
    bool ok = false;
    const int frames = out.trimmed().toInt(&ok);
    return ok ? frames : -1;
}

bool touch(const QString &path, const QDateTime &when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

class TestConversionJob : public QObject
{
    Q_OBJECT

private:
    // Real conversion jobs on the pool; `jobsDone` counts the ended ones.
    void useRealJobs(EngineFixture &f)
    {
        std::shared_ptr<WindowLifeGuard> guard = f.guard;
        TaskEngine *engine = f.engine.get();
        std::shared_ptr<std::atomic<int>> done = m_jobsDone;
        f.engine->starters().convert = [guard, engine, done](const NetworkTaskStruct &t) {
            ThreadPool::getInstance()->enqueue([guard, engine, done, t]() {
                TaskEngine::convertToMp4Job(guard, engine, t);
                ++*done;
            });
        };
    }

    // Passes until the task has been handed to a conversion.
    bool passUntilConverting(EngineFixture &f, const QString &id)
    {
        for (int i = 0; i < 4; ++i) {
            f.engine->runPass();
            if (f.task(id).status == 3)
                return true;
        }
        return false;
    }

    // Adds a task of the source as a new one comes (its facts not read
    // yet) and passes until it has been handed to a conversion.
    bool passUntilConverting(EngineFixture &f, const QString &id, const QString &source, bool isAuto = false)
    {
        NetworkTaskStruct task = makeTask(id, 1, -1, source);
        task.videoInfo = VideoInfo();
        task.isAuto = isAuto;
        f.add(task);
        return passUntilConverting(f, id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        // No box: the load check finds no information, which does not hold
        // a conversion back.
        NetworkManager::getInstance()->setServer(TestSupport::loopbackHost(1), 9);
        m_fit = m_ws.filePath(QStringLiteral("fit.mp4"));
        QVERIFY(TestClips::make(m_fit));
    }

    void init() { *m_jobsDone = 0; }

    void conversionArguments_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("arguments");
        // A re-encoded video gets even sides (one line of padding where a
        // side is odd) and keeps its display aspect.
        const QString even =
            QStringLiteral(" -vf setsar=r=sar*w*ceil(h/2)/(h*ceil(w/2)):max=65535,pad=ceil(iw/2)*2:ceil(ih/2)*2");
        QTest::newRow("both streams") << 3 << 25.0f << "-c:v libx264 -c:a aac -crf 20" + even;
        QTest::newRow("video only") << 1 << 25.0f << "-c:v libx264 -c:a copy -crf 20" + even;
        QTest::newRow("audio only") << 2 << 25.0f << "-c:v copy -c:a aac -crf 20";
        QTest::newRow("time code") << 8 << 25.0f << "-c:v copy -c:a copy -crf 20 -write_tmcd false";
        QTest::newRow("250 fps, 4:2:2") << 21 << 250.0f
                                        << "-c:v libx264 -c:a copy -crf 20 -r 30 -pix_fmt yuv420p" + even;
        QTest::newRow("below 1 fps") << 5 << 0.5f << "-c:v libx264 -c:a copy -crf 20 -r 30" + even;
        QTest::newRow("odd rate kept") << 5 << 23.976f << "-c:v libx264 -c:a copy -crf 20 -r 23.98" + even;
        // A file that hides part of itself: its sound on its timestamps.
        QTest::newRow("hides part of itself")
            << 35 << 25.0f << "-c:v libx264 -c:a aac -crf 20 -af aresample=async=1:min_hard_comp=0.002" + even;
    }

    void conversionArguments()
    {
        QFETCH(int, bits);
        QFETCH(float, rate);
        QTEST(TaskEngine::conversionArguments(bits, rate), "arguments");
    }

    void conversionPercent_data()
    {
        QTest::addColumn<qlonglong>("msecs");
        QTest::addColumn<float>("duration");
        QTest::addColumn<int>("percent");
        QTest::newRow("no duration: nothing shown") << 5000LL << 0.0f << -1;
        QTest::newRow("half way") << 5000LL << 10.0f << 50;
        QTest::newRow("truncated") << 3333LL << 10.0f << 33;
        QTest::newRow("at the end") << 10000LL << 10.0f << 99;
        QTest::newRow("past the end") << 12000LL << 10.0f << 99;
    }

    void conversionPercent()
    {
        QFETCH(qlonglong, msecs);
        QFETCH(float, duration);
        QTEST(TaskEngine::conversionPercent(msecs, duration), "percent");
    }

    // Clips the box cannot take are converted into convertMp4/mp4_<file
    // name>.mp4 beside them; the task goes 1, 2, 3, 4 with the copy as its
    // upload file. An automatic task's folder is listed for clean-up once.
    void convertsUnfitClips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ClipOptions>("clip");
        QTest::addColumn<bool>("isAuto");
        ClipOptions avi;
        avi.videoCodec = QStringLiteral("mpeg4");
        avi.audioCodec = QStringLiteral("libmp3lame");
        QTest::newRow("AVI, mpeg4 and mp3") << "clip.avi" << avi << true;
        ClipOptions yuv422;
        yuv422.pixelFormat = QStringLiteral("yuv422p");
        QTest::newRow("4:2:2 pixels") << "pix422.mp4" << yuv422 << false;
        ClipOptions fast;
        fast.frameRate = QStringLiteral("250");
        fast.seconds = 1.0;
        QTest::newRow("250 fps") << "fast.mp4" << fast << false;
        // A screen recording of odd size in 4:4:4: the 4:2:0 copy needs
        // even sides.
        ClipOptions screen;
        screen.width = 854;
        screen.height = 482;
        screen.pixelFormat = QStringLiteral("yuv444p");
        screen.frameRate = QStringLiteral("10");
        screen.seconds = 1.0;
        screen.extraArgs = QStringList{"-vf", "format=yuv444p,crop=853:481:0:0"};
        QTest::newRow("853x481, 4:4:4") << "screen.mp4" << screen << false;
        // A film in two languages with MP3 audio and a subtitle: every audio
        // stream goes into AAC, the subtitle into MP4's own.
        ClipOptions film;
        film.width = 160;
        film.height = 120;
        film.audioCodec = QStringLiteral("libmp3lame");
        film.audioTracks = {{QStringLiteral("eng"), QStringLiteral("English")},
                            {QStringLiteral("chi"), QStringLiteral("Chinese")}};
        film.subtitles = {{QStringLiteral("chi"), QString()}};
        QTest::newRow("MKV, two MP3 languages and a subtitle") << "film.mkv" << film << false;
    }

    void convertsUnfitClips()
    {
        QFETCH(QString, name);
        QFETCH(ClipOptions, clip);
        QFETCH(bool, isAuto);
        const QString source = m_ws.filePath(QStringLiteral("in/") + name);
        QVERIFY(TestClips::make(source, clip));
        QVERIFY(!isFit(source));

        EngineFixture f;
        useRealJobs(f);
        Recorder rec(f.engine.get());
        QVERIFY(passUntilConverting(f, QStringLiteral("t"), source, isAuto));
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 1, 120000);
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("t")), (QList<int>{2, 3, 4}));

        const QString copy = ZNUtil::getConvertMp4Path(source);
        QCOMPARE(copy, m_ws.filePath(QStringLiteral("in/convertMp4/mp4_") + name + QStringLiteral(".mp4")));
        QVERIFY(QFileInfo::exists(copy));
        QVERIFY(isFit(copy));
        // The copy holds every audio stream of the source with its language,
        // and its text subtitles; its video has even sides and shows as wide
        // as the source's; it decodes without a word.
        const QList<ClipStream> sourceStreams = TestClips::streamsOf(source);
        const QList<ClipStream> copyStreams = TestClips::streamsOf(copy);
        const auto ofType = [](const QList<ClipStream> &streams, const QString &type) {
            QStringList found;
            for (const ClipStream &stream : streams) {
                // MP4 writes "und" for a stream without a language.
                if (stream.type == type)
                    found << (type == QLatin1String("video") ? stream.displayAspect
                              : stream.language == QLatin1String("und") ? QString()
                                                                        : stream.language);
            }
            return found;
        };
        QCOMPARE(ofType(copyStreams, QStringLiteral("audio")), ofType(sourceStreams, QStringLiteral("audio")));
        QCOMPARE(ofType(copyStreams, QStringLiteral("subtitle")), ofType(sourceStreams, QStringLiteral("subtitle")));
        QCOMPARE(ofType(copyStreams, QStringLiteral("video")), ofType(sourceStreams, QStringLiteral("video")));
        QVERIFY(!copyStreams.isEmpty() && copyStreams.first().width % 2 == 0 && copyStreams.first().height % 2 == 0);
        QCOMPARE(TestClips::decodeErrors(copy), QString());
        const NetworkTaskStruct after = f.task(QStringLiteral("t"));
        QCOMPARE(after.status, 4);
        QCOMPARE(after.uploadPath, copy);
        QCOMPARE(after.progress, 0);
        QVERIFY(rec.notices.isEmpty());
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("in/convertMp4/tmp/mp4_") + name + ".mp4")));
        QCOMPARE(f.convertDirs, isAuto ? QStringList{m_ws.filePath(QStringLiteral("in/convertMp4"))} : QStringList{});

        // A later task on the same source takes the copy as it is; the
        // folder is not listed twice.
        const QByteArray bytes = TestSupport::readFile(copy);
        const QDateTime modified = QFileInfo(copy).lastModified();
        f.add(makeTask(QStringLiteral("again"), 3, -1, source));
        f.tasks.last().isAuto = isAuto;
        f.engine->starters().convert(f.task(QStringLiteral("again")));
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 2, 30000);
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("again")), QList<int>{4});
        QCOMPARE(f.task(QStringLiteral("again")).uploadPath, copy);
        QCOMPARE(TestSupport::readFile(copy), bytes);
        QCOMPARE(QFileInfo(copy).lastModified(), modified);
        QCOMPARE(f.convertDirs.size(), isAuto ? 1 : 0);
    }

    // A film with a cover picture (as downloaded films and music videos
    // carry one) is converted for its cover, which goes along as it is; the
    // film keeps its own rate: as many frames as the source, none shown
    // twice.
    void coverKeepsTheFilmsRate()
    {
        const QString source = m_ws.filePath(QStringLiteral("cover/film.mp4"));
        ClipOptions clip;
        clip.cover = true;
        QVERIFY(TestClips::make(source, clip));
        QCOMPARE(TestClips::contentOf(source), (QStringList{"video h264", "audio aac", "cover mjpeg"}));
        QVERIFY(!isFit(source));
        const int frames = framesOf(source);
        QCOMPARE(frames, 50);

        EngineFixture f;
        useRealJobs(f);
        Recorder rec(f.engine.get());
        QVERIFY(passUntilConverting(f, QStringLiteral("c"), source));
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 1, 120000);
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("c")), (QList<int>{2, 3, 4}));
        const QString copy = ZNUtil::getConvertMp4Path(source);
        QCOMPARE(f.task(QStringLiteral("c")).uploadPath, copy);
        QCOMPARE(framesOf(copy), frames);
        QCOMPARE(TestClips::contentOf(copy), (QStringList{"video h264", "audio aac", "cover mjpeg"}));
        int bits = 0;
        float rate = 0.0f;
        ZNUtil::parseFileStream(copy, bits, rate);
        QCOMPARE(rate, 25.0f);
        QCOMPARE(TestClips::decodeErrors(copy), QString());
    }

    // An earlier copy counts only when it is sound and newer than the source.
    void earlierCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reused");
        QTest::newRow("sound and newer") << "good" << true;
        QTest::newRow("older than the source") << "stale" << false;
        QTest::newRow("broken") << "broken" << false;
    }

    void earlierCopy()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reused);
        const QString source = m_ws.filePath(QStringLiteral("copy_%1/src.avi").arg(kind));
        ClipOptions avi;
        avi.videoCodec = QStringLiteral("mpeg4");
        QVERIFY(TestClips::make(source, avi));
        const QString copy = ZNUtil::getConvertMp4Path(source);
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        if (kind == QLatin1String("broken"))
            QVERIFY(TestSupport::writeFile(copy, QByteArray(50000, 'z')));
        else
            QVERIFY(QFile::copy(m_fit, copy));
        const QDateTime sourceTime = QFileInfo(source).lastModified();
        QVERIFY(touch(copy, sourceTime.addSecs(kind == QLatin1String("stale") ? -60 : 60)));
        const QByteArray before = TestSupport::readFile(copy);
        QCOMPARE(TaskEngine::isConvertedCopyUsable(source, copy), reused);

        EngineFixture f;
        useRealJobs(f);
        Recorder rec(f.engine.get());
        NetworkTaskStruct task = makeTask(QStringLiteral("c"), 3, -1, source);
        f.add(task);
        f.engine->starters().convert(task);
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 1, 60000);
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("c")), QList<int>{4});
        QCOMPARE(f.task(QStringLiteral("c")).uploadPath, copy);
        QVERIFY(isFit(copy));
        QCOMPARE(TestSupport::readFile(copy) == before, reused);
    }

    // A file the box takes goes to 4 with itself as upload file and no
    // folder; ffmpeg failing on a broken source fails the task with a notice.
    void fitSourceAndFailure()
    {
        EngineFixture f;
        useRealJobs(f);
        Recorder rec(f.engine.get());
        const QString dir = m_ws.filePath(QStringLiteral("plain"));
        const QString fitDir = m_ws.filePath(QStringLiteral("plainfit"));
        const QString fit = fitDir + QStringLiteral("/fit.mp4");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir().mkpath(fitDir));
        QVERIFY(QFile::copy(m_fit, fit));
        const QString broken = dir + QStringLiteral("/broken.avi");
        QVERIFY(TestSupport::writeFile(broken, QByteArray(100000, 'q')));
        f.add(makeTask(QStringLiteral("fit"), 3, -1, fit));
        f.add(makeTask(QStringLiteral("broken"), 3, -1, broken));
        f.engine->starters().convert(f.task(QStringLiteral("fit")));
        f.engine->starters().convert(f.task(QStringLiteral("broken")));
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 2, 60000);
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("fit")), QList<int>{4});
        QTRY_COMPARE(rec.statusesOf(QStringLiteral("broken")), QList<int>{0});
        QCOMPARE(f.task(QStringLiteral("fit")).uploadPath, fit);
        QCOMPARE(f.task(QStringLiteral("fit")).status, 4);
        QVERIFY(!QFileInfo::exists(fitDir + QStringLiteral("/convertMp4")));
        // Posted right after the status: it may land a moment later.
        QTRY_COMPARE(rec.notices,
                     QStringList{QStringLiteral("Task file:broken.avi\n\nFailed to convert to MP4, task failed")});
        QVERIFY(!QFileInfo::exists(ZNUtil::getConvertMp4Path(broken)));
        QCOMPARE(TestSupport::runFolders(dir + QStringLiteral("/convertMp4")), QStringList());
        QCOMPARE(f.task(QStringLiteral("broken")).status, 3); // the status handling takes it out
    }

    // A long conversion shows its progress; deleting its task, or the window
    // going, stops ffmpeg at once and leaves no partial file, and the job
    // reports nothing more.
    void stoppedWhenTaskOrWindowGoes_data()
    {
        QTest::addColumn<bool>("windowGoes");
        QTest::newRow("task deleted") << false;
        QTest::newRow("window goes") << true;
    }

    void stoppedWhenTaskOrWindowGoes()
    {
        QFETCH(bool, windowGoes);
        const QString source = m_ws.filePath(QStringLiteral("long/long.avi"));
        if (!QFileInfo::exists(source))
            QVERIFY(TestClips::make(source, longConversionClip()));
        const QString copy = ZNUtil::getConvertMp4Path(source);
        const QString folder = QFileInfo(copy).path();

        EngineFixture f;
        useRealJobs(f);
        Recorder rec(f.engine.get());
        QElapsedTimer conversion;
        conversion.start();
        QVERIFY(passUntilConverting(f, QStringLiteral("long"), source));
        QVERIFY(f.task(QStringLiteral("long")).videoInfo.durationSeconds > 29.0f);
        // The first report may still round down to 0 % on a busy machine;
        // the conversion goes on and shows more.
        QTRY_VERIFY_WITH_TIMEOUT(!rec.progress.isEmpty() && rec.progress.last() > 0, 60000);
        for (int percent : qAsConst(rec.progress))
            QVERIFY2(percent >= 0 && percent <= 99, qPrintable(QString::number(percent)));
        QTRY_COMPARE(f.task(QStringLiteral("long")).progress, rec.progress.last());
        QVERIFY(conversionPartialExists(copy));
        QCOMPARE(m_jobsDone->load(), 0);

        // What the rest of the conversion would take at the pace this
        // machine managed so far: the stop ends the job well before that.
        const int percent = rec.progress.last();
        const qint64 restMs = conversion.elapsed() * (100 - percent) / percent;
        const int statusesBefore = rec.statuses.size();
        QElapsedTimer timer;
        timer.start();
        if (windowGoes)
            f.guard->windowGone();
        else
            QVERIFY(f.remove(QStringLiteral("long")));
        QTRY_COMPARE_WITH_TIMEOUT(m_jobsDone->load(), 1, 120000);
        QVERIFY2(timer.elapsed() < restMs / 2,
                 qPrintable(QStringLiteral("the job ended %1 ms after the stop; the conversion had %2 ms to go")
                                .arg(timer.elapsed())
                                .arg(restMs)));
        QCOMPARE(TestSupport::runFolders(folder), QStringList());
        QVERIFY(!QFileInfo::exists(copy));
        QTest::qWait(100);
        QCOMPARE(rec.statuses.size(), statusesBefore);
        QVERIFY(rec.notices.isEmpty());
    }

private:
    TestWorkspace m_ws;
    QString m_fit;
    std::shared_ptr<std::atomic<int>> m_jobsDone = std::make_shared<std::atomic<int>>(0);
};

QTEST_GUILESS_MAIN(TestConversionJob)
#include "test_conversion_job.moc"
