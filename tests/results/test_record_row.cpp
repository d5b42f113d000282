// One row of the records page: names and markers, ratio and time, the media
// facts of real clips, the thumbnail made once and reused, the hover panel
// and the signals of its buttons.
#include "RecordsTestSupport.h"

#include "FileManagerItem.h"
#include "MediaRunLimits.h"
#include "OutFileItemWidget.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace RecordsTest;

// Feeds finished task records to an OutFileItemWidget and compares what the row then shows and
// signals. The tests build their record with finishedRecord over files under numbered folders,
// hand it over with setTaskData, and read labels, pictures and signals back. Names, ratio and time
// are checked straight after that call, while sizes, codecs and pictures are polled because they
// arrive later. The workspace, the translator and the folder counter are shared by all tests, so
// initTestCase has to succeed first. The declaration here lets a QVariant carry the list item
// pointer that the delete signal passes.
Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

// Creates the parent folders, then empties or creates the file and sets its length without writing
// any data. The result is false if the file cannot be opened or resized, so callers wrap it in
// QVERIFY.
bool makeSized(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Both thumbnails hold a panel with the same object name, so the search starts at the given label
// instead of the row. The label must exist, since its pointer is used unchecked.
QWidget *overlayOf(OutFileItemWidget &row, const char *label)
{
    return row.findChild<QLabel *>(QLatin1String(label))->findChild<QWidget *>(QStringLiteral("OutFilePicHoverWidget"));
}

// Asks for the pixmap by value: a label without a picture then yields a null pixmap and not a null
// pointer.
bool hasPicture(OutFileItemWidget &row, const char *label)
{
    return !row.findChild<QLabel *>(QLatin1String(label))->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace

class TestRecordRow : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    // A member and not a local of initTestCase, because a QTranslator takes itself out of the
    // application when it is destroyed.
    QTranslator m_translator;
    QString m_dir;
    // Only ever counts up, across tests and data rows alike, so no two paths from fresh share a
    // folder.
    int m_n = 0;

    // Only composes the path: with the counter at 0, "a.mp4" becomes <m_dir>/1/a.mp4. The folder
    // is not created, so callers use makeSized or mkpath first. Two calls give two folders, which
    // keeps a source and its result apart unless a test joins them on purpose.
    QString fresh(const QString &name) { return QStringLiteral("%1/%2/%3").arg(m_dir).arg(++m_n).arg(name); }

private slots:
    void initTestCase()
    {
        // QSignalSpy can record an argument only if its type is registered by the time the spy is
        // created.
        qRegisterMetaType<QListWidgetItem *>();
        QVERIFY(m_ws.isValid());
        prepareTable();
        // The expected markers further down are the Chinese texts, so the translation has to be in
        // place before a row is built.
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_zh.qm")));
        QCoreApplication::installTranslator(&m_translator);
        m_dir = m_ws.filePath(QStringLiteral("output"));
    }

    // Runs after each test function and each data row. Waiting here keeps background jobs of one
    // case from running on into the next.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(); }

    // Values in angle brackets, such as <now> or <removed>, are keys that the test body turns into
    // checks, not texts to compare. The sources are 10 MB and results of their own 4 MB, so a
    // ratio worked out from sizes is 10 / 4 = 2.50.
    void namesRatioAndTime_data()
    {
        QTest::addColumn<float>("stored");
        QTest::addColumn<bool>("sourceExists");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("resultAt");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("endTime");
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("shownTime");
        QTest::addColumn<QString>("oldName");

        // resultAt: "own" = its own name in its own folder, "source" = the
        // source's path, "mkv" = the source's name and folder as MKV.
        const QString start = QStringLiteral("2026-12-01 08:00:00");
        QTest::newRow("ratio from sizes") << 0.0f << true << false << "own" << start << "2026-12-01 09:30:00"
                                          << "2.50" << "2026-12-01\n09:30:00" << "s <b>&1.mp4";
        // A stored ratio wins over the sizes: 3.14159 shows as 3.14 although the files would give
        // 2.50. An end time of "0" counts as none, so the start time is shown.
        QTest::newRow("stored ratio") << 3.14159f << true << false << "own" << start << "0" << "3.14"
                                      << "2026-12-01\n08:00:00" << "s <b>&1.mp4";
        QTest::newRow("source removed") << 0.0f << false << false << "own" << start << "" << ""
                                        << "2026-12-01\n08:00:00" << "<removed>";
        // Source and result are one file here, so there are no two sizes to compare and the ratio
        // stays empty. With no end time and an unreadable start time, the row falls back to the
        // current time.
        QTest::newRow("source overwritten") << 0.0f << true << true << "source" << "bad" << "" << "" << "<now>"
                                            << "<overwritten>";
        // The equal paths alone mark the source as overwritten, even with auto_replace off. A
        // stored ratio still shows.
        QTest::newRow("source overwritten, no replacement asked") << 2.0f << true << false << "source" << start
                                                                  << "" << "2.00" << "2026-12-01\n08:00:00"
                                                                  << "<overwritten>";
        // Three things together give this marker: the source is gone, replacement was asked for,
        // and the result has the source's folder and base name. The rows below change one of them
        // at a time and get another outcome.
        QTest::newRow("source replaced by another container") << 0.0f << false << true << "mkv" << start << ""
                                                              << "" << "2026-12-01\n08:00:00" << "<overwritten>";
        // Replacement asked for, but the result lacked something: the source
        // stays as it was and shows with its facts.
        QTest::newRow("replacement asked, source kept") << 0.0f << true << true << "own" << "bad" << "" << "2.50"
                                                        << "<now>" << "s <b>&1.mp4";
        QTest::newRow("replacement asked, source kept beside MKV")
            << 0.0f << true << true << "mkv" << start << "" << "2.50" << "2026-12-01\n08:00:00" << "s <b>&1.mp4";
        QTest::newRow("kept source removed since") << 0.0f << false << true << "own" << start << "" << ""
                                                   << "2026-12-01\n08:00:00" << "<removed>";
        QTest::newRow("source gone beside an MKV, no replacement asked")
            << 0.0f << false << false << "mkv" << start << "" << "" << "2026-12-01\n08:00:00" << "<removed>";
        // An end time that is present but malformed leads to the current time, not to the valid
        // start time.
        QTest::newRow("two blanks") << 2.0f << true << false << "own" << start << "2026-12-01  09:30:00" << "2.00"
                                    << "<now>" << "s <b>&1.mp4";
    }
    void namesRatioAndTime()
    {
        QFETCH(float, stored);
        QFETCH(bool, sourceExists);
        QFETCH(bool, replaced);
        QFETCH(QString, resultAt);
        QFETCH(QString, time);
        QFETCH(QString, endTime);
        QFETCH(QString, ratio);
        QFETCH(QString, shownTime);
        QFETCH(QString, oldName);

        // Names from the disk may hold markup; it is shown as written.
        const QString source = fresh(QStringLiteral("s <b>&1.mp4"));
        QString result = fresh(QStringLiteral("r_KV1_Vintrel.mp4"));
        if (resultAt == QLatin1String("source"))
            result = source;
        else if (resultAt == QLatin1String("mkv"))
            result = QFileInfo(source).path() + QStringLiteral("/s <b>&1.mkv");
        if (sourceExists)
            QVERIFY(makeSized(source, 10 * 1048576));
        // When the result is the source's own path, the file already exists with 10 MB. Making it
        // again would cut it to 4 MB and spoil the size expected below.
        if (result != source || !sourceExists)
            QVERIFY(makeSized(result, 4 * 1048576));
        TaskRecord r = finishedRecord(QStringLiteral("id"), source, result, endTime, stored);
        r.time = time;
        r.auto_replace = replaced;

        OutFileItemWidget row;
        row.setTaskData(r);
        QCOMPARE(labelText(&row, "label_ComRate"), ratio);
        // Only the first ten characters, the date, are compared, as the time of day cannot be
        // known in advance.
        if (shownTime == QLatin1String("<now>"))
            QCOMPARE(labelText(&row, "label_time").left(10), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        else
            QCOMPARE(labelText(&row, "label_time"), shownTime);

        QLabel *oldLabel = row.findChild<QLabel *>(QStringLiteral("label_oldName"));
        QLabel *newLabel = row.findChild<QLabel *>(QStringLiteral("label_newName"));
        QCOMPARE(newLabel->text(), QFileInfo(result).fileName());
        // The facts of the result come in; those of the source only while it
        // is the source.
        const QString resultSize = result == source && sourceExists ? QStringLiteral("10 MB") : QStringLiteral("4 MB");
        // Polled, because the size is not there yet when setTaskData returns.
        QTRY_COMPARE_WITH_TIMEOUT(labelText(&row, "label_size_new"), resultSize, 30000);
        if (oldName == QLatin1String("<removed>")) {
            // The red marker needs rich text, so the file name next to it must be escaped or its
            // <b> would be taken as markup.
            QCOMPARE(oldLabel->textFormat(), Qt::RichText);
            QCOMPARE(oldLabel->text(),
                     QStringLiteral("<font color = 'red'> [文件已被移除] </font> s &lt;b&gt;&amp;1.mp4"));
        } else if (oldName == QLatin1String("<overwritten>")) {
            QCOMPARE(oldLabel->text(),
                     QStringLiteral("<font color = 'red'> [文件已被覆盖] </font> s &lt;b&gt;&amp;1.mp4"));
            QVERIFY(row.getInPath().isEmpty());
            // An empty label cannot be polled for, as it is empty from the start. So the jobs are
            // allowed to finish and their queued results are delivered before the label is
            // checked.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QCOMPARE(labelText(&row, "label_size"), QString());
        } else {
            // As plain text the name needs no escaping, and the label holds it exactly as it is on
            // disk.
            QCOMPARE(oldLabel->textFormat(), Qt::PlainText);
            QCOMPARE(oldLabel->text(), oldName);
            // Shown as it is: its facts, and played beside its result.
            QCOMPARE(row.getInPath(), source);
            QTRY_COMPARE_WITH_TIMEOUT(labelText(&row, "label_size"), QStringLiteral("10 MB"), 30000);
            QSignalSpy play(&row, &OutFileItemWidget::sig_playFile);
            rowButton(&row, "btn_play")->click();
            QCOMPARE(play.size(), 1);
            QCOMPARE(play.at(0), QVariantList({source, result, 2}));
        }
        // Checked for every data row: Qt renders a tooltip that looks like markup as rich text, so
        // the name must be escaped there even when the label itself is plain.
        QVERIFY(oldLabel->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }

    void backslashesAndConvertedCopy()
    {
        const QString source = fresh(QStringLiteral("clip.avi"));
        QVERIFY(makeSized(source, 100));
        // The converted copy lies in a convertMp4 folder beside the source and keeps the full old
        // name, extension included: clip.avi becomes mp4_clip.avi.mp4.
        const QString copy = QFileInfo(source).path() + QStringLiteral("/convertMp4/mp4_clip.avi.mp4");
        QVERIFY(makeSized(copy, 100));
        QString result = fresh(QStringLiteral("clip_KV1.mp4"));
        QVERIFY(makeSized(result, 50));
        result.replace(QLatin1Char('/'), QLatin1Char('\\'));
        OutFileItemWidget row;
        row.setTaskData(finishedRecord(QStringLiteral("id"), source, result, QStringLiteral("2026-12-01 09:00:00")));
        // QString::replace changes the string in place, so a temporary copy is converted and
        // result keeps its backslashes.
        QCOMPARE(row.getOutPath(), QString(result).replace(QLatin1Char('\\'), QLatin1Char('/')));
        QCOMPARE(row.getConvertMp4Path(), copy);
    }

    void mediaFactsOfRealClips()
    {
        const QString source = fresh(QStringLiteral("source.mp4"));
        const QString result = fresh(QStringLiteral("result.mkv"));
        QDir().mkpath(QFileInfo(source).path());
        QDir().mkpath(QFileInfo(result).path());
        ClipOptions big;
        big.width = 640;
        big.height = 360;
        QVERIFY(TestClips::make(source, big));
        ClipOptions ntsc;
        // 30000/1001 is about 29.97 frames per second. The row is expected to show 29f, so the
        // fraction is cut off and not rounded up to 30.
        ntsc.frameRate = QStringLiteral("30000/1001");
        ntsc.audioCodec = QStringLiteral("libmp3lame");
        QVERIFY(TestClips::make(result, ntsc));

        OutFileItemWidget row;
        row.setTaskData(finishedRecord(QStringLiteral("id"), source, result, QStringLiteral("2026-12-01 09:00:00")));
        // A filled codec label is taken as the sign that the facts of that file have arrived; the
        // other labels are then read without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!labelText(&row, "label_codec").isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!labelText(&row, "label_codec_new").isEmpty(), 30000);
        QCOMPARE(labelText(&row, "label_codec"), QStringLiteral("H264 AAC"));
        QCOMPARE(labelText(&row, "label_rr"), QStringLiteral("640*360@25f"));
        QCOMPARE(labelText(&row, "label_codec_new"), QStringLiteral("H264 MP3"));
        QCOMPARE(labelText(&row, "label_rr_new"), QStringLiteral("320*240@29f"));
        // The exact bit rate depends on the encoder, so only the form is checked. The leading 1-9
        // rules out the "0 KB/S" of a file without media data.
        const QRegularExpression kbps(QStringLiteral("^[1-9][0-9]* KB/S$"));
        QVERIFY2(kbps.match(labelText(&row, "label_bitrate")).hasMatch(), qPrintable(labelText(&row, "label_bitrate")));
        QVERIFY2(kbps.match(labelText(&row, "label_bitrate_new")).hasMatch(),
                 qPrintable(labelText(&row, "label_bitrate_new")));
        // The clip's size is not fixed either, so the expected text is worked out from the file:
        // megabytes from 1048576 bytes up, kilobytes below, without decimals. 51200 bytes would
        // give "50 KB".
        const qint64 bytes = QFileInfo(source).size();
        QCOMPARE(labelText(&row, "label_size"),
                 bytes >= 1048576 ? QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 0)
                                  : QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 0));
    }

    void mediaFactsOfMissingAndFakeFiles()
    {
        const QString fake = fresh(QStringLiteral("not_a_video.mp4"));
        // The file has a length but no video in it: its size is still shown, 900 * 1024 bytes as
        // "900 KB", while the bit rate is zero and the resolution stays empty.
        QVERIFY(makeSized(fake, 900 * 1024));
        const auto missing = OutFileItemWidget::getMediaInfo(fresh(QStringLiteral("gone.mp4")));
        QVERIFY(missing.second.isEmpty());
        OutFileItemWidget row;
        row.setTaskData(finishedRecord(QStringLiteral("id"), fresh(QStringLiteral("gone.mp4")), fake,
                                       QStringLiteral("2026-12-01 09:00:00")));
        QTRY_COMPARE_WITH_TIMEOUT(labelText(&row, "label_size_new"), QStringLiteral("900 KB"), 30000);
        QCOMPARE(labelText(&row, "label_bitrate_new"), QStringLiteral("0 KB/S"));
        QCOMPARE(labelText(&row, "label_rr_new"), QString());
        QCOMPARE(labelText(&row, "label_size"), QString());
    }

    void thumbnailMadeOnceAndReused()
    {
        const QString source = fresh(QStringLiteral("src.mp4"));
        const QString result = fresh(QStringLiteral("res.mp4"));
        QDir().mkpath(QFileInfo(source).path());
        QDir().mkpath(QFileInfo(result).path());
        // ffmpeg's 3 s limit has its own test: here a busy machine gets the
        // time it needs.
        MediaRunLimits::setFloor(60000);
        // A failing QVERIFY returns from the function at once, so a guard resets the floor on
        // every way out. Otherwise the raised limit would reach later tests.
        const auto noFloor = qScopeGuard([]() { MediaRunLimits::setFloor(0); });
        ClipOptions small;
        small.width = 160;
        small.height = 96;
        small.seconds = 1.5;
        small.audio = false;
        QVERIFY(TestClips::make(source, small));
        QVERIFY(TestClips::make(result, small));
        const QString resultImage = FileManagerItem::thumbnailPathFor(result);
        const QString sourceImage = FileManagerItem::thumbnailPathFor(source);
        const TaskRecord r = finishedRecord(QStringLiteral("id"), source, result, QStringLiteral("2026-12-01 09:00:00"));

        // The result's image is made; a second row reuses it.
        QString image;
        QDateTime made;
        {
            OutFileItemWidget row;
            row.setTaskData(r);
            QTRY_VERIFY_WITH_TIMEOUT(hasPicture(row, "label_newPic"), 60000);
            // Both labels show a picture although only the result's image file exists, so one
            // image serves the two of them.
            QVERIFY(hasPicture(row, "label_oldPic"));
            QVERIFY(QFileInfo::exists(resultImage));
            QVERIFY(!QFileInfo::exists(sourceImage));
            image = resultImage;
            made = QFileInfo(image).lastModified();
            // The image never goes into a style sheet.
            QVERIFY(!row.findChild<QLabel *>(QStringLiteral("label_newPic"))->styleSheet().contains(image));
        }
        {
            OutFileItemWidget row;
            row.setTaskData(r);
            QTRY_VERIFY_WITH_TIMEOUT(hasPicture(row, "label_newPic"), 30000);
            // An unchanged modification time shows that the second row loaded the existing file
            // and did not write it anew.
            QCOMPARE(QFileInfo(image).lastModified(), made);
            QVERIFY(QFileInfo::exists(resultImage) != QFileInfo::exists(sourceImage));
        }
        // Only the source has an image: both thumbnails show it, none is made.
        if (image == resultImage) {
            QVERIFY(QDir().mkpath(QFileInfo(sourceImage).path()));
            // Moving the file gives the source an image and takes the result's away in one step,
            // with no further ffmpeg run.
            QVERIFY(QFile::rename(resultImage, sourceImage));
        }
        QCOMPARE(OutFileItemWidget::getThumbnailPath(result, source), sourceImage);
        QVERIFY(!QFileInfo::exists(resultImage));
    }

    // Each row is deleted right after setTaskData, while its jobs may still be queued or running.
    // Waiting for the pool and then processing events lets late results come in with their row
    // gone. There is no value to compare: the test passes if nothing crashes on the way.
    void rowGoneWhileJobsRun()
    {
        const QString result = fresh(QStringLiteral("late.mp4"));
        QDir().mkpath(QFileInfo(result).path());
        QVERIFY(TestClips::make(result));
        for (int i = 0; i < 5; ++i) {
            auto *row = new OutFileItemWidget;
            row->setTaskData(finishedRecord(QStringLiteral("id"), result, result, QStringLiteral("2026-12-01 09:00:00")));
            delete row;
        }
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void hoverPanelAndButtons()
    {
        const QString source = fresh(QStringLiteral("a.mp4"));
        const QString result = fresh(QStringLiteral("b.mp4"));
        QVERIFY(makeSized(source, 10));
        QVERIFY(makeSized(result, 10));
        OutFileItemWidget row;
        QListWidgetItem item;
        row.setTaskData(finishedRecord(QStringLiteral("id7"), source, result, QStringLiteral("2026-12-01 09:00:00")));
        row.setListItem(&item);
        row.setSelfTaskId(QStringLiteral("id7"));
        // isVisible is true only if the parents are shown too, so the panel check below needs the
        // row on screen.
        row.show();
        QSignalSpy play(&row, &OutFileItemWidget::sig_playFile);
        QSignalSpy download(&row, &OutFileItemWidget::sig_downloadFile);
        QSignalSpy remove(&row, &OutFileItemWidget::sig_deleteResult);

        QLabel *oldPic = row.findChild<QLabel *>(QStringLiteral("label_oldPic"));
        QWidget *overlay = overlayOf(row, "label_oldPic");
        QVERIFY(overlay && overlay->isHidden());
        QEvent enter(QEvent::Enter);
        // sendEvent handles the event before it returns, so the panel's state can be checked on
        // the next line without moving a real mouse.
        QCoreApplication::sendEvent(oldPic, &enter);
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->findChild<QPushButton *>(QStringLiteral("btn_down"))->isHidden());
        overlay->findChild<QPushButton *>(QStringLiteral("btn_play"))->click();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(oldPic, &leave);
        QVERIFY(overlay->isHidden());
        // This panel was never hovered and is still hidden; click() works on a hidden button as
        // long as it is enabled.
        overlayOf(row, "label_newPic")->findChild<QPushButton *>(QStringLiteral("btn_play"))->click();
        rowButton(&row, "btn_play")->click();
        rowButton(&row, "btn_download")->click();
        rowButton(&row, "btn_delete")->click();

        // The plays are listed in click order. The last argument tells them apart: 0 for the
        // source alone, 1 for the result alone, 2 for both side by side, and only then is the
        // second path filled.
        QCOMPARE(play.size(), 3);
        QCOMPARE(play.at(0), QVariantList({source, QString(), 0}));
        QCOMPARE(play.at(1), QVariantList({result, QString(), 1}));
        QCOMPARE(play.at(2), QVariantList({source, result, 2}));
        QCOMPARE(download.size(), 1);
        QCOMPARE(download.at(0).at(0).toString(), result);
        QCOMPARE(remove.size(), 1);
        QCOMPARE(remove.at(0).at(0).toString(), result);
        QCOMPARE(remove.at(0).at(1).toString(), QString());
        QCOMPARE(remove.at(0).at(2).toString(), source);
        QCOMPARE(remove.at(0).at(3).toString(), QStringLiteral("id7"));
        // Compares addresses: the signal must carry the very item given to setListItem.
        QCOMPARE(remove.at(0).at(4).value<QListWidgetItem *>(), &item);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestRecordRow)
#include "test_record_row.moc"
