// One row of the "Progress" page: the look of every status, the size text,
// the name as plain text, the thumbnail job and the two buttons' signals.
#include "../media/FakeToolDir.h"
#include "TaskItemWidget.h"
#include "MediaRunLimits.h"
#include "NamedChild.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

// QSignalSpy keeps signal arguments as QVariant, and buttonsAndSelection() takes the item pointer
// back out with value<QListWidgetItem *>(), which needs this declaration. It specialises a Qt
// template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(QListWidgetItem *)

namespace {

// Widgets are looked up by object name, so renaming one in the form breaks these tests at run
// time, not at compile time.
template <typename T>
T *child(QObject &form, const char *name)
{
    return namedChild<T>(form, name);
}

} // namespace

// Rows are built inside the tests and judged by what their child widgets show, so no row state
// passes from one test to the next. Two settings do reach beyond a single test, the installed
// translator and the MediaRunLimits floor, and the tests that change them put them back.
class TestTaskRow : public QObject
{
    Q_OBJECT

private slots:
    // Sizes are cut down to whole units, never rounded up: 1048575 bytes is one short of 1024 KB
    // and gives 1023KB, and 2097151 is one short of 2 MB and gives 1MB.
    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("500 bytes") << qint64(500) << "0KB";
        QTest::newRow("empty or missing") << qint64(0) << "0KB";
        QTest::newRow("1048575") << qint64(1048575) << "1023KB";
        QTest::newRow("1048576") << qint64(1048576) << "1MB";
        QTest::newRow("2097151") << qint64(2097151) << "1MB";
        // 5 x 1024 x 1024 x 1024 bytes: the megabytes keep counting past 1024 with no larger unit.
        // The value does not fit in 32 bits; cut to them it would leave 1 GiB and show 1024MB.
        QTest::newRow("above 4 GiB") << qint64(5368709120LL) << "5120MB";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The text is checked twice: from the static function alone, then inside the label, where
        // it stands in brackets before the name.
        QCOMPARE(TaskItemWidget::sizeText(bytes), text);
        TaskItemWidget row;
        row.setNameAndSize(QStringLiteral("clip.mp4"), bytes);
        QCOMPARE(child<QLabel>(row, "label_name")->text(),
                 QStringLiteral("<font color = 'blue'> [%1] </font> clip.mp4").arg(text));
    }

    // A file name is text from the disk: markup in it is shown, not obeyed.
    void nameIsPlainText()
    {
        TaskItemWidget row;
        row.setNameAndSize(QStringLiteral("<img src=x>&<b>bold</b>.mp4"), 2048);
        const QString shown = child<QLabel>(row, "label_name")->text();
        // The ampersand of the name becomes one &amp; and those of &lt; and &gt; are not escaped
        // again, so escaping has to treat the ampersand first or all characters in one pass.
        QVERIFY(shown.endsWith(QStringLiteral(" &lt;img src=x&gt;&amp;&lt;b&gt;bold&lt;/b&gt;.mp4")));
        QVERIFY(!shown.contains(QStringLiteral("<b>")));
        // A label without text interaction ignores mouse presses, so they pass on to its parent.
        // With Qt's default flags a rich text label could keep the click, and the list would not
        // select the row.
        QCOMPARE(child<QLabel>(row, "label_name")->textInteractionFlags(), Qt::NoTextInteraction);
        QCOMPARE(child<QLabel>(row, "label_status")->textInteractionFlags(), Qt::NoTextInteraction);
    }

    // Statuses 0 and 8 leave the bar's value alone, so the 40 survives behind the hidden bar; the
    // other statuses here set it back to 0. The retry button belongs to status 0 only.
    void statusLook_data()
    {
        QTest::addColumn<int>("before"); // -1: a new row
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("bar");
        QTest::addColumn<int>("barValue"); // with 40 set before the change

        QTest::newRow("new 0") << -1 << 0 << "Task abnormal" << "red" << true << false << 40;
        QTest::newRow("new 1") << -1 << 1 << "Waiting" << "blue" << false << false << 0;
        QTest::newRow("new 2") << -1 << 2 << "Preparing" << "blue" << false << false << 0;
        QTest::newRow("new 3") << -1 << 3 << "Transcoding" << "blue" << false << true << 0;
        QTest::newRow("new 4") << -1 << 4 << "Waiting for compression" << "blue" << false << false << 0;
        QTest::newRow("new 5") << -1 << 5 << "Uploading" << "blue" << false << true << 0;
        QTest::newRow("new 7") << -1 << 7 << "Downloading" << "blue" << false << true << 0;
        // A new row already reports 8, as form() checks, so this case asks for the status the row
        // has; the text and colour must be right all the same.
        QTest::newRow("new 8") << -1 << 8 << "Compression completed" << "green" << false << false << 40;
        // Status 6 resets the value but does not touch the bar's visibility: after 5 the bar is
        // shown and stays so, after 1 it is hidden and stays so.
        QTest::newRow("5 to 6 keeps the bar") << 5 << 6 << "Compressing" << "blue" << false << true << 0;
        QTest::newRow("1 to 6 keeps it hidden") << 1 << 6 << "Compressing" << "blue" << false << false << 0;
        QTest::newRow("7 to 0") << 7 << 0 << "Task abnormal" << "red" << true << false << 40;
        QTest::newRow("7 to 8") << 7 << 8 << "Compression completed" << "green" << false << false << 40;
    }

    void statusLook()
    {
        QFETCH(int, before);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(bool, retry);
        QFETCH(bool, bar);
        QFETCH(int, barValue);

        TaskItemWidget row;
        if (before >= 0)
            row.setStatus(before);
        // Set between the two status changes: any earlier, the first change could reset it and the
        // check of barValue would say nothing about the second.
        row.setProgress(40);
        row.setStatus(status);
        QCOMPARE(row.getStatus(), status);
        QCOMPARE(child<QLabel>(row, "label_status")->text(),
                 QStringLiteral("<font color = '%1'> %2 </font>").arg(colour, text));
        // isHidden() is used because the row itself is never shown: isVisible() would be false for
        // every child, whatever the status.
        QCOMPARE(!child<QPushButton>(row, "btn_retry")->isHidden(), retry);
        QVERIFY(!child<QPushButton>(row, "btn_delete")->isHidden());
        QCOMPARE(!child<QProgressBar>(row, "progressBar")->isHidden(), bar);
        QCOMPARE(child<QProgressBar>(row, "progressBar")->value(), barValue);
    }

    // A result that came but waits for a check that could not run: status
    // 7 says so, not that it downloads, with no bar; other statuses look as
    // ever, and 7 downloads again once nothing waits.
    void checkWaitingLook()
    {
        const auto text = [](const char *shown) {
            return QStringLiteral("<font color = 'blue'> %1 </font>").arg(QLatin1String(shown));
        };
        TaskItemWidget row;
        row.setStatus(7);
        row.setProgress(40);
        row.setCheckWaiting(true);
        // The waiting flag changes only the look; the status the row reports is still 7.
        QCOMPARE(row.getStatus(), 7);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), text("Waiting to check the compressed file"));
        QVERIFY(child<QProgressBar>(row, "progressBar")->isHidden());
        QVERIFY(child<QPushButton>(row, "btn_retry")->isHidden());
        // Setting 7 again while the flag is on must not bring the download text back.
        row.setStatus(7);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), text("Waiting to check the compressed file"));
        // Status 6 hides the effect of the flag but does not clear it, so the return to 7 below
        // shows the waiting text without a second setCheckWaiting(true).
        row.setStatus(6);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), text("Compressing"));
        row.setStatus(7);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), text("Waiting to check the compressed file"));
        // Clearing the flag redraws the row at once: text and bar come back with no further
        // setStatus().
        row.setCheckWaiting(false);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), text("Downloading"));
        QVERIFY(!child<QProgressBar>(row, "progressBar")->isHidden());

        TaskItemWidget failed;
        // Here the flag comes before the status, and the failure still wins, retry button
        // included.
        failed.setCheckWaiting(true);
        failed.setStatus(0);
        QCOMPARE(child<QLabel>(failed, "label_status")->text(),
                 QStringLiteral("<font color = 'red'> Task abnormal </font>"));
        QVERIFY(!child<QPushButton>(failed, "btn_retry")->isHidden());
    }

    void repeatedAndUnknownStatus()
    {
        TaskItemWidget row;
        row.setStatus(5);
        row.setProgress(35);
        row.setStatus(5); // the same status again changes nothing
        QCOMPARE(child<QProgressBar>(row, "progressBar")->value(), 35);

        const QString shown = child<QLabel>(row, "label_status")->text();
        // A status without a look of its own is stored and reported, while the row keeps the text,
        // value and visible bar of status 5.
        row.setStatus(9);
        QCOMPARE(row.getStatus(), 9);
        QCOMPARE(child<QLabel>(row, "label_status")->text(), shown);
        QCOMPARE(child<QProgressBar>(row, "progressBar")->value(), 35);
        QVERIFY(!child<QProgressBar>(row, "progressBar")->isHidden());
        row.setStatus(9);
        QCOMPARE(row.getStatus(), 9);
    }

    void chineseTexts()
    {
        QTranslator zh;
        QVERIFY(zh.load(QStringLiteral(":/Translations/Translation_zh.qm")));
        // Installed before the row is built, so that texts set during construction, such as
        // tooltips, can be translated too.
        QCoreApplication::installTranslator(&zh);
        TaskItemWidget row;
        row.setStatus(1);
        const QString waiting = child<QLabel>(row, "label_status")->text();
        row.setStatus(0);
        const QString failed = child<QLabel>(row, "label_status")->text();
        row.setCheckWaiting(true);
        row.setStatus(7);
        const QString checkWaiting = child<QLabel>(row, "label_status")->text();
        // The texts are collected first and compared after the removal, because a failing QCOMPARE
        // leaves the function at once.
        QCoreApplication::removeTranslator(&zh);
        QCOMPARE(waiting, QStringLiteral("<font color = 'blue'> 等待中 </font>"));
        QCOMPARE(checkWaiting, QStringLiteral("<font color = 'blue'> 等待检查压缩文件 </font>"));
        QCOMPARE(failed, QStringLiteral("<font color = 'red'> 任务异常 </font>"));
        // Read after the translator has gone, so the tooltips must have been stored in Chinese
        // before that.
        QCOMPARE(child<QPushButton>(row, "btn_retry")->toolTip(), QStringLiteral("重试"));
        QCOMPARE(child<QPushButton>(row, "btn_delete")->toolTip(), QStringLiteral("删除"));
    }

    void form()
    {
        TaskItemWidget row;
        QCOMPARE(row.size(), QSize(1000, 110));
        // A row reports 8 before any setStatus() call.
        QCOMPARE(row.getStatus(), 8);
        QCOMPARE(child<QProgressBar>(row, "progressBar")->maximum(), 100);
        QCOMPARE(child<QLabel>(row, "label_oldPic")->size(), QSize(150, 90));
        row.setTime(QStringLiteral("2026-12-14 08:30:00"));
        QCOMPARE(child<QLabel>(row, "label_time")->text(), QStringLiteral("2026-12-14 08:30:00"));
    }

    void hoverColours()
    {
        TaskItemWidget row;
        QEvent enter(QEvent::Enter);
        // The events go to the inner widget, yet the style sheet changes on the whole row.
        // sendEvent() delivers at once and takes no ownership, so events on the stack are fine.
        QCoreApplication::sendEvent(child<QWidget>(row, "widget_9"), &enter);
        QCOMPARE(row.styleSheet(), QStringLiteral("background-color:#d9d9d9;"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(child<QWidget>(row, "widget_9"), &leave);
        QCOMPARE(row.styleSheet(), QStringLiteral("background-color:white;"));
    }

    // A picture already in the video's screen folder is used without ffmpeg.
    void thumbnailReused()
    {
        FakeToolDir tools;
        // The fake tool leaves a file "ran" when started and then fails, so the missing file
        // proves that ffmpeg was not called.
        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"), "touch \"$d/ran\"\nexit 1\n"));
        const QString video = tools.filePath(QStringLiteral("v/a.b.mp4"));
        QVERIFY(TestSupport::writeFile(video, "not really a video"));
        // Only the last extension is dropped for the picture's name: a.b.mp4 gives screen_a.b.png.
        const QString picture = tools.filePath(QStringLiteral("v/screen/screen_a.b.png"));
        QVERIFY(TestSupport::writeFile(picture, "png"));
        QCOMPARE(TaskItemWidget::makeThumbnail(video), picture);
        QVERIFY(!QFile::exists(tools.toolDir() + QStringLiteral("/ran")));

        TaskItemWidget row;
        row.loadThumbnail(video);
        // The picture may reach the label after loadThumbnail() returns, so the check is repeated
        // while events are processed.
        QTRY_COMPARE(child<QLabel>(row, "label_oldPic")->styleSheet(),
                     QStringLiteral("border-image: url(\"%1\"); border-radius:4px;").arg(picture));

        // A missing video gives an empty path, again without starting ffmpeg.
        QCOMPARE(TaskItemWidget::makeThumbnail(tools.filePath(QStringLiteral("v/missing.mp4"))), QString());
        QVERIFY(!QFile::exists(tools.toolDir() + QStringLiteral("/ran")));
    }

    // A run cut off at the 3 s limit says nothing about the video: the next
    // request runs ffmpeg again. A video ffmpeg fails on is not run again
    // while it is unchanged.
    void thumbnailTriedAgainAfterTimeLimit()
    {
        // The fake tool adds a line to "runs" at each start, fails for bad.mp4, hangs once as long
        // as "hung" does not exist, and otherwise writes the picture to its last argument. exec
        // puts sleep in place of the shell, so ending the process leaves no sleep behind.
        FakeToolDir tools;
        // The first run hangs past the limit; later runs make the picture,
        // except for the unreadable video.
        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"),
                                "for a; do last=$a; done\n"
                                "echo run >> \"$d/runs\"\n"
                                "case \"$3\" in *bad.mp4) exit 1;; esac\n"
                                "if [ ! -e \"$d/hung\" ]; then touch \"$d/hung\"; exec sleep 60; fi\n"
                                "printf png > \"$last\"\n"));
        const QString video = tools.filePath(QStringLiteral("v/a.mp4"));
        QVERIFY(TestSupport::writeFile(video, "video"));
        const QString picture = tools.filePath(QStringLiteral("v/screen/screen_a.png"));
        QCOMPARE(TaskItemWidget::makeThumbnail(video), QString());
        QCOMPARE(TaskItemWidget::makeThumbnail(video), picture);
        QVERIFY(QFile::exists(picture));

        const QString bad = tools.filePath(QStringLiteral("v/bad.mp4"));
        QVERIFY(TestSupport::writeFile(bad, "not a video"));
        QCOMPARE(TaskItemWidget::makeThumbnail(bad), QString());
        QCOMPARE(TaskItemWidget::makeThumbnail(bad), QString());
        // Two runs for a.mp4, the one cut off and the one that worked, and a single run for
        // bad.mp4: its second request was answered from the remembered failure.
        QCOMPARE(TestSupport::readFile(tools.toolDir() + QStringLiteral("/runs")), QByteArray("run\nrun\nrun\n"));
    }

    void thumbnailMadeWithFfmpeg()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        const QString video = ws.filePath(QStringLiteral("in/clip.mp4"));
        QDir().mkpath(ws.filePath(QStringLiteral("in")));
        QVERIFY(TestClips::make(video));
        const QString picture = ws.filePath(QStringLiteral("in/screen/screen_clip.png"));
        // ffmpeg gets the time a busy machine needs.
        MediaRunLimits::setFloor(60000);
        // The floor outlives this test, and a failing check returns early, so a guard resets it on
        // every way out.
        const auto noFloor = qScopeGuard([]() { MediaRunLimits::setFloor(0); });
        QCOMPARE(TaskItemWidget::makeThumbnail(video), picture);
        QVERIFY(QFileInfo(picture).size() > 0);
    }

    void buttonsAndSelection()
    {
        // The spies can record the item pointer only if its type is registered before they are
        // created.
        qRegisterMetaType<QListWidgetItem *>();
        QListWidget list;
        list.setSelectionMode(QAbstractItemView::MultiSelection);
        auto *item = new QListWidgetItem;
        list.addItem(item);
        // The list takes ownership of the item and, through setItemWidget(), of the row, so
        // neither is deleted here.
        auto *row = new TaskItemWidget;
        // Status 0 makes the retry button visible, which the click below needs.
        row->setStatus(0);
        row->setSelfTaskId(QStringLiteral("id-1"));
        row->setListItem(item);
        item->setSizeHint(row->size());
        list.setItemWidget(item, row);
        // Wider than the 1000 pixel row, so the buttons are not cut off and can be clicked.
        list.resize(1100, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QSignalSpy deleted(row, &TaskItemWidget::sig_deleteCurrentTaskRecord);
        QSignalSpy retried(row, &TaskItemWidget::sig_retry);
        // Delete only emits its signal here; the row stays in the list, and the next click still
        // uses it.
        QTest::mouseClick(child<QPushButton>(*row, "btn_delete"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(*row, "btn_retry"), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toString(), QStringLiteral("id-1"));
        QCOMPARE(deleted.at(0).at(1).value<QListWidgetItem *>(), item);
        QCOMPARE(retried.count(), 1);
        QCOMPARE(retried.at(0).at(1).value<QListWidgetItem *>(), item);
        // The buttons keep their clicks, so neither one selected the row.
        QVERIFY(!item->isSelected());

        // A click beside the buttons reaches the list, which toggles the row.
        QLabel *time = child<QLabel>(*row, "label_time");
        QTest::mouseClick(time, Qt::LeftButton);
        QTRY_VERIFY(item->isSelected());
        QTest::mouseClick(time, Qt::LeftButton);
        QTRY_VERIFY(!item->isSelected());
    }
};

QTEST_MAIN(TestTaskRow)
#include "test_task_row.moc"
