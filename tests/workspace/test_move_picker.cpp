// The move-target picker on a real <appDir>/input: which folders it offers,
// the click that chooses one, the highlight under the pointer, long names,
// and how it closes.
#include "TestSupport.h"

#include "AppPaths.h"
#include "ZNMCFileDialog.h"
#include "ZNMCItemWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Item data roles the tests read from each row: the folder's name and its full path. They must
// stay equal to the roles the dialog fills, because data() on an unset role gives an invalid
// QVariant, which toString() turns into an empty string.
const int kNameRole = Qt::UserRole + 1;
const int kPathRole = Qt::UserRole + 2;

// What the root row shows, looked up at call time so that it follows the installed language. The
// row's kNameRole holds "input" instead, so the two are compared separately.
QString rootText()
{
    return QCoreApplication::translate("ZNMCFileDialog", "Root directory");
}

} // namespace

class TestMovePicker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestWorkspace> ws;
    // The real <appDir>/input of the current test. It lies inside ws and is set again by init()
    // whenever ws is replaced.
    QString root;
    TestLanguage chinese{QStringLiteral("zh")};

    QListWidget *list(ZNMCFileDialog &d) { return d.findChild<QListWidget *>(QStringLiteral("listWidget")); }
    // Reads the data role and not the visible text, since the root row shows a translation and
    // long names are elided on screen.
    QStringList rowNames(ZNMCFileDialog &d)
    {
        QStringList names;
        for (int i = 0; i < list(d)->count(); ++i)
            names << list(d)->item(i)->data(kNameRole).toString();
        return names;
    }
    // The item and the widget set on it are separate objects; the highlight and the selected flag
    // live on the widget. Gives null if the item has no widget of this class.
    ZNMCItemWidget *row(ZNMCFileDialog &d, int i)
    {
        return qobject_cast<ZNMCItemWidget *>(list(d)->itemWidget(list(d)->item(i)));
    }
    void click(ZNMCFileDialog &d, int i)
    {
        // The signal is emitted directly, so no mouse position or visible row is needed. Without
        // the event pass below, selectedPath would still hold its old value when the caller looks.
        emit list(d)->itemClicked(list(d)->item(i));
        QCoreApplication::processEvents(); // the connection is queued
    }
    // Folders made one second apart, the first oldest.
    void makeFolders(const QStringList &names)
    {
        // Starts 100 seconds back so that no folder is dated in the future. Three names get
        // now-100, now-99 and now-98; folders made in quick succession could otherwise tie and
        // leave the newest-first order undefined.
        qint64 time = QDateTime::currentSecsSinceEpoch() - 100;
        for (const QString &name : names) {
            QVERIFY(QDir(root).mkdir(name));
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = time_t(time++);
            times[0].tv_nsec = times[1].tv_nsec = 0;
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(root + QLatin1Char('/') + name).constData(), times, 0), 0);
        }
    }

private slots:
    void init()
    {
        ws.reset(new TestWorkspace);
        QVERIFY(ws->isValid());
        root = ws->filePath(QStringLiteral("input"));
        QVERIFY(QDir().mkpath(root));
    }
    void cleanup() { ws.reset(); }

    void form()
    {
        ZNMCFileDialog d;
        QCOMPARE(d.size(), QSize(680, 450));
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("文件移动"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("btn_sure"))->text(), QStringLiteral("确认"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("btn_cancel"))->text(), QStringLiteral("取消"));
        QCOMPARE(list(d)->spacing(), 10);
        QVERIFY(d.selectedPath.isEmpty());
    }

    // Newest folder first; the source folder, reserved folders, files and
    // links never appear; the root row only when the source is a subfolder.
    void exclusions_data()
    {
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("source is the root") << "" << QStringList{"newest", "middle", "oldest"};
        // The root row stands ahead of the folders whatever their times, and the source "middle"
        // is gone from the list.
        QTest::newRow("source is a subfolder") << "middle" << QStringList{"input", "newest", "oldest"};
    }
    void exclusions()
    {
        QFETCH(QString, excluded);
        QFETCH(QStringList, rows);
        makeFolders({"oldest", "middle", "newest"});
        // Made after the ordinary folders and so newer than them: a reserved name that slipped
        // through would stand near the top of the rows.
        for (const char *reserved : {"screen", "convertMp4", "SliceFileIn", "SliceFileOut"})
            QVERIFY(QDir(root).mkdir(QLatin1String(reserved)));
        QVERIFY(TestSupport::writeFile(root + QStringLiteral("/file.mp4"), "x"));
        QVERIFY(QDir().mkpath(ws->filePath(QStringLiteral("elsewhere"))));
        // The link leads to a real directory, so a test that follows links would take it for a
        // folder.
        QVERIFY(QFile::link(ws->filePath(QStringLiteral("elsewhere")), root + QStringLiteral("/linked")));
        // Shows that the listing goes one level deep. Making a subfolder also renews the
        // modification time of "newest", which leaves it the newest.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/newest/deeper")));

        ZNMCFileDialog d;
        d.loadFolders(excluded.isEmpty() ? root : root + QLatin1Char('/') + excluded);
        QCOMPARE(rowNames(d), rows);
        if (!excluded.isEmpty()) {
            QCOMPARE(row(d, 0)->text, rootText());
            QCOMPARE(list(d)->item(0)->data(kPathRole).toString(), root);
            QCOMPARE(row(d, 0)->path, root);
        }
        for (int i = 0; i < list(d)->count(); ++i) {
            QCOMPARE(list(d)->item(i)->sizeHint(), QSize(300, 60));
            // The root row is left out here: its path is root itself, not root + "/input".
            if (list(d)->item(i)->data(kNameRole).toString() != QLatin1String("input"))
                QCOMPARE(list(d)->item(i)->data(kPathRole).toString(),
                         root + QLatin1Char('/') + list(d)->item(i)->data(kNameRole).toString());
        }
    }

    void emptyRootConfirmsWithoutPath()
    {
        ZNMCFileDialog d;
        d.loadFolders(root);
        QCOMPARE(list(d)->count(), 0);
        // Has to be set before exec(), which blocks; the zero timer fires once the dialog's own
        // event loop runs.
        QTimer::singleShot(0, &d, [&]() { d.findChild<QPushButton *>(QStringLiteral("btn_sure"))->click(); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QVERIFY(d.selectedPath.isEmpty());
    }

    void clickChoosesOneRow()
    {
        makeFolders({"A", "B"});
        ZNMCFileDialog d;
        d.show();
        d.loadFolders(root);
        QCOMPARE(rowNames(d), QStringList({"B", "A"}));
        // The second row is chosen first, so the next click must also clear an earlier choice, not
        // just set a new one.
        click(d, 1);
        QCOMPARE(d.selectedPath, root + QStringLiteral("/A"));
        click(d, 0);
        QCOMPARE(d.selectedPath, root + QStringLiteral("/B"));
        QVERIFY(row(d, 0)->selected);
        QVERIFY(!row(d, 1)->selected);
        QCOMPARE(row(d, 0)->styleSheet(), QStringLiteral("background-color:#e0f5ff;"));
        QCOMPARE(row(d, 1)->styleSheet(), QStringLiteral("background-color:#ffffff;"));
        // Hovering A and leaving it leaves it white; B stays highlighted.
        QEvent enter(QEvent::Enter);
        // sendEvent() delivers at once, so the style can be read on the next line. Hover and
        // selection share one colour; leaving a row must therefore look at its selected flag to
        // decide between blue and white.
        QCoreApplication::sendEvent(row(d, 1), &enter);
        QCOMPARE(row(d, 1)->styleSheet(), QStringLiteral("background-color:#e0f5ff;"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row(d, 1), &leave);
        QCOMPARE(row(d, 1)->styleSheet(), QStringLiteral("background-color:#ffffff;"));
        QCoreApplication::sendEvent(row(d, 0), &leave);
        QCOMPARE(row(d, 0)->styleSheet(), QStringLiteral("background-color:#e0f5ff;"));
    }

    void closeAndCancelReject_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("close") << "btn_close";
        QTest::newRow("cancel") << "btn_cancel";
    }
    void closeAndCancelReject()
    {
        QFETCH(QString, button);
        makeFolders({"A"});
        ZNMCFileDialog d;
        d.loadFolders(root);
        // A row is chosen first, so that closing is seen to reject even when a target has been
        // picked.
        click(d, 0);
        QTimer::singleShot(0, &d, [&]() { d.findChild<QPushButton *>(button)->click(); });
        QCOMPARE(d.exec(), int(QDialog::Rejected));
    }

    // From 468 px in the label's font a name is elided; the tooltip keeps it.
    void longNames()
    {
        QFont font(QStringLiteral("宋体"));
        font.setPixelSize(14);
        const QFontMetrics metrics(font);
        QString shortName = QStringLiteral("n");
        // Grows the name to the longest run that stays below the limit. With a limit of 468 and an
        // "n" of 7 px it stops at 66 letters (462 px), and longName below becomes 67 letters (469
        // px), the first one to be elided.
        while (metrics.horizontalAdvance(shortName + QLatin1Char('n')) < ZNMCItemWidget::kMaxTextWidth)
            shortName += QLatin1Char('n');
        QString longName = shortName;
        while (metrics.horizontalAdvance(longName) < ZNMCItemWidget::kMaxTextWidth)
            longName += QLatin1Char('n');

        ZNMCItemWidget item;
        auto *label = item.findChild<QLabel *>(QStringLiteral("label_text"));
        item.setText(shortName);
        QCOMPARE(label->text(), shortName);
        item.setText(longName);
        QVERIFY(label->text() != longName);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QTextDocument tip;
        // The tooltip may be escaped markup, so it is parsed back to plain text before it is
        // compared with the name.
        tip.setHtml(label->toolTip());
        QCOMPARE(tip.toPlainText(), longName);
        QCOMPARE(item.text, longName);
        // Markup in a folder name is shown as written.
        item.setText(QStringLiteral("<b>x</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QStringLiteral("<b>x</b>"));
    }
};

QTEST_MAIN(TestMovePicker)
#include "test_move_picker.moc"
