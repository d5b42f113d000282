#pragma once

// What the end-to-end roads share: one road's world (language, workspace,
// box emulator, the real main window shown on screen), a user at the screen
// who answers the modal dialogs from a timer, the tiles of "My files", the
// rows of "Progress", and screenshots of every page when a road fails.
#include "AutoTestAccess.h"
#include "EngineRoadTestAccess.h"
#include "TaskUiTestAccess.h"

#include "FileManagerItem.h"
#include "MyMessageBox.h"
#include "TaskItemWidget.h"
#include "WorkspaceFileDialogs.h"
#include "ZNCompressModeSettingWdg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace acceptance {

using Road = EngineRoadTestAccess;
using Page = TaskUiTestAccess;

// The language column every road runs with.
inline void addLanguageColumn()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("zh") << QStringLiteral("zh");
    QTest::newRow("en") << QStringLiteral("en");
}

// A process runs the roads in one language only: the task table and the
// program's folder are the process's own, as in the program. False (skip)
// for a row of another language than the first one run; CTest starts
// each language in a process of its own ("road:zh", "road:en").
inline bool languageOfThisProcess(const QString &lang)
{
    static QString first;
    if (first.isEmpty())
        first = lang;
    return first == lang;
}

#define ACCEPTANCE_ONE_LANGUAGE(lang)                                                                  \
    do {                                                                                               \
        if (!acceptance::languageOfThisProcess(lang))                                                  \
            QSKIP("one language a process: give the data row on the command line (road:zh, road:en)"); \
    } while (false)

// How every road begins, in the road's test function: the row's language,
// its world in m_world, and the box emulator started with the arguments.
#define ACCEPTANCE_START_ROAD(...)                                        \
    QFETCH(QString, lang);                                                \
    ACCEPTANCE_ONE_LANGUAGE(lang);                                        \
    m_world.reset(new acceptance::RoadWorld(lang));                       \
    {                                                                     \
        const QString failure = m_world->startBox(__VA_ARGS__);           \
        QVERIFY2(failure.isEmpty(), qPrintable(failure));                 \
    }

// A text the road checks, as the language of the row shows it.
inline QString text(const QString &lang, const char *zh, const char *en)
{
    return lang == QLatin1String("zh") ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// The user at the screen: answers every modal dialog that opens while it
// lives, from a timer, and records the message boxes' texts in order.
// Message boxes get OK (or Cancel, for questions, when told so); the
// compression settings dialog is confirmed in the mode set in settingsMode.
class ScreenUser : public QObject
{
public:
    enum SettingsMode { Easy, Times };

    ScreenUser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { answer(); });
        m_timer.start(15);
    }

    SettingsMode settingsMode = Easy;
    bool acceptQuestions = true;
    // Ticks the message box's check box before OK (e.g. "delete the source too").
    bool tickCheckBox = false;
    QStringList texts;
    int settingsDialogs = 0;
    // Whether the settings dialog offered Times mode when it last opened.
    bool timesOffered = false;
    // The folder picked in a folder dialog.
    QString folder;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("answered").toBool())
            return;
        if (auto *box = qobject_cast<MyMessageBox *>(modal)) {
            box->setProperty("answered", true);
            texts << box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
            const bool question = box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisible();
            if (tickCheckBox) {
                for (QCheckBox *check : box->findChildren<QCheckBox *>()) {
                    if (check->isVisible())
                        check->setChecked(true);
                }
            }
            box->findChild<QPushButton *>(
                   QString::fromLatin1(acceptQuestions || !question ? "btn_ok" : "btn_cancel"))
                ->click();
        } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            files->setProperty("answered", true);
            files->setDirectory(folder);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto *dialog = qobject_cast<ZNCompressModeSettingWdg *>(modal)) {
            dialog->setProperty("answered", true);
            ++settingsDialogs;
            auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
            tabs->setCurrentWidget(dialog->findChild<QWidget *>(
                settingsMode == Times ? QStringLiteral("tab_times") : QStringLiteral("tab_easy")));
            auto *sure = dialog->findChild<QPushButton *>(QStringLiteral("btn_sure"));
            timesOffered = settingsMode == Times && sure->isEnabled();
            if (sure->isEnabled())
                sure->click();
            else
                dialog->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->click();
        }
    }

    QTimer m_timer;
};

// A click on the entry of a page in the window's navigation bar.
inline bool goToPage(ZNMainWindow &w, int page)
{
    auto *entry = Page::ui(w).widget_2->findChild<QWidget *>(QStringLiteral("widgetIndex_%1").arg(page));
    if (!entry)
        return false;
    QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    return Page::ui(w).stackedWidget->currentIndex() == page;
}

// The tiles of the grid on "My files".
inline QList<FileManagerItem *> tiles(ZNMainWindow &w)
{
    QList<FileManagerItem *> found;
    QListWidget *grid = Page::ui(w).listWidget;
    for (int i = 0; i < grid->count(); ++i) {
        if (auto *tile = qobject_cast<FileManagerItem *>(grid->itemWidget(grid->item(i))))
            found << tile;
    }
    return found;
}

inline FileManagerItem *tile(ZNMainWindow &w, const QString &name)
{
    for (FileManagerItem *t : tiles(w)) {
        if (t->getName() == name)
            return t;
    }
    return nullptr;
}

// The image a tile shows, when it shows a thumbnail file.
inline QString tileThumbnail(FileManagerItem *tile)
{
    return tile->thumbnail();
}

// A left click on a tile, with Ctrl to add it to the selection, once the
// tile is laid out where the user sees it; the window's queued reaction
// (the other tiles deselected) has run on return.
inline void clickTile(FileManagerItem *tile, bool add = false)
{
    const QPoint spot(20, 20);
    auto *viewport = tile->parentWidget();
    auto *grid = qobject_cast<QListWidget *>(viewport->parentWidget());
    // However long a busy machine takes to lay it out; the click then shows
    // in the test's own checks whether it landed.
    (void)QTest::qWaitFor(
        [&]() { return tile->isVisible() && grid->indexAt(tile->mapTo(viewport, spot)).isValid(); }, 60000);
    QTest::mouseClick(tile, Qt::LeftButton, add ? Qt::ControlModifier : Qt::NoModifier, spot);
    QCoreApplication::processEvents();
}

// The rows of the "Progress" page by task id.
inline QMap<QString, TaskItemWidget *> progressRows(ZNMainWindow &w)
{
    QMap<QString, TaskItemWidget *> rows;
    QListWidget *list = Page::ui(w).listWidget_task;
    for (int i = 0; i < list->count(); ++i) {
        if (auto *row = qobject_cast<TaskItemWidget *>(list->itemWidget(list->item(i))))
            rows.insert(row->getSelfTaskId(), row);
    }
    return rows;
}

inline QString rowStatusText(TaskItemWidget *row)
{
    QTextDocument doc;
    doc.setHtml(row->findChild<QLabel *>(QStringLiteral("label_status"))->text());
    return doc.toPlainText().trimmed();
}

// Watches the "Progress" page while it lives: every status text and every
// percent each row showed, in order (repeats left out).
class ProgressWatcher : public QObject
{
public:
    explicit ProgressWatcher(ZNMainWindow &w)
        : m_window(w)
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() { sample(); });
        m_timer.start(20);
    }
    QMap<QString, QStringList> statuses;
    QMap<QString, QList<int>> percents;

private:
    void sample()
    {
        const QMap<QString, TaskItemWidget *> rows = progressRows(m_window);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            const QString status = rowStatusText(it.value());
            QStringList &s = statuses[it.key()];
            if (s.isEmpty() || s.last() != status)
                s << status;
            const int percent = it.value()->findChild<QProgressBar *>(QStringLiteral("progressBar"))->value();
            QList<int> &p = percents[it.key()];
            if (p.isEmpty() || p.last() != percent)
                p << percent;
        }
    }
    ZNMainWindow &m_window;
    QTimer m_timer;
};

// Every file under a folder with its MD5, by path relative to it.
inline QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), road::md5Of(path));
    }
    return files;
}

// Every row of the task table, finished or not.
inline QList<TaskRecord> allRows()
{
    QList<TaskRecord> rows;
    QList<TaskRecord> finished;
    SqlOperate::getInstance()->selectTasksByStatus(rows, 0);
    SqlOperate::getInstance()->selectTasksByStatus(finished, 1);
    return rows + finished;
}

// One road's world: the language of the row, a workspace, the box emulator
// named in config.ini, and the real main window on screen.
class RoadWorld
{
public:
    explicit RoadWorld(const QString &lang)
        : language(lang)
        , lang(lang)
    {
        registerRecordMetaTypes();
    }

    ~RoadWorld()
    {
        WorkspaceFileDialogs::setOpenFilesFunction({});
        WorkspaceFileDialogs::setExistingDirFunction({});
    }

    // The box on this test's first loopback address, fast presets plus extra.
    QString startBox(const QStringList &extra = QStringList())
    {
        return road::startRoad(ws, box, extra);
    }

    // The window, shown as the program shows it, once the box is seen.
    ZNMainWindow &openWindow()
    {
        window.reset(new ZNMainWindow);
        window->resize(1400, 860);
        window->show();
        return *window;
    }

    // The indicator shows once the device monitor has its first answer (the
    // form's hidden label already reads "connected" before).
    // Ends as soon as the page says so; the limit only ends a wait for a
    // connection that never comes, however slow the machine.
    bool waitConnected(int timeoutMs = 60000)
    {
        const QString connected = ZNMainWindow::tr("The device is connected");
        return QTest::qWaitFor(
            [&]() {
                const QLabel *status = Page::ui(*window).label_deviceStatus;
                return !status->isHidden() && status->text() == connected;
            },
            timeoutMs);
    }

    // When the road failed: a picture of every page, into
    // VINTREL_SCREENSHOT_DIR or the build's acceptance-screenshots folder.
    void keepScreenshotsIfFailed(const QString &road)
    {
        if (!QTest::currentTestFailed() || !window || !window->isVisible())
            return;
        ScreenUser user; // notices that open meanwhile
        QString dir = qEnvironmentVariable("VINTREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            dir = QStringLiteral(VINTREL_ACCEPTANCE_SHOTS);
        dir += QStringLiteral("/%1-%2-%3").arg(road, QString::fromLatin1(QTest::currentTestFunction()),
                                                QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(dir);
        const QStringList pages{"my-files", "file-organization", "progress", "records", "settings"};
        for (int i = 0; i < pages.size(); ++i) {
            window->switchPage(i);
            QTest::qWait(50);
            window->grab().save(dir + QStringLiteral("/%1-%2.png").arg(i).arg(pages.at(i)));
        }
        qWarning("road %s failed: pictures of every page are in %s", qPrintable(road), qPrintable(dir));
    }

    TestLanguage language;
    QString lang;
    TestWorkspace ws;
    std::unique_ptr<BoxEmulator> box;
    std::unique_ptr<ZNMainWindow> window;
};

// A road's test: its world lives from the road's start to the end of the
// process's run (a later function may go on from it); a failing function
// leaves pictures of every page under the road's name.
class RoadTest : public QObject
{
    Q_OBJECT

public:
    explicit RoadTest(const QString &name)
        : m_name(name)
    {
    }

protected:
    std::unique_ptr<RoadWorld> m_world;

private slots:
    void cleanup()
    {
        if (m_world)
            m_world->keepScreenshotsIfFailed(m_name);
    }
    void cleanupTestCase() { m_world.reset(); }
    void road_data() { addLanguageColumn(); }

private:
    QString m_name;
};

} // namespace acceptance
