// The client, in a process of its own, for the tests that kill it.
//   road_kill_helper run <appDir> <source> [manual|replace] [format] [stay]
//     builds the main window in <appDir> (its config.ini names the box),
//     creates one task of the source (by hand, or automatic and replacing
//     its source; MP4 unless a format is given), prints
//     "<selfTaskId>\t<outPath>" and runs until it is killed (exit 0 when the
//     task has left the list, unless "stay" is given: then until its input
//     closes).
//   road_kill_helper import <appDir> <file>
//     imports the file into the workspace, prints "importing" and runs until
//     it is killed.
//   road_kill_helper auto <appDir> <folder>
//     starts file organization on the folder (replacing the sources, balanced,
//     H.264, MP4), prints "started" and runs.
//   road_kill_helper restart <appDir>
//     builds the main window again, lets it start, prints "rows <n>" with
//     the number of rows of the "Progress" page, and ends normally.
//   road_kill_helper serve <appDir> [workDir]
//     builds the main window again (started from workDir when given, else
//     from appDir) and prints "rows <n>".
// ROAD_BOX ("<ip>:<port>"), when set, names the box in the settings file the
// client uses before the window is built (a test whose settings file the
// client refuses, so that it runs on the defaults, names its box this way).
// ROAD_PROBE_LIMIT_MS, when set, caps the limit of every ffmpeg and ffprobe
// run (for a stand-in probe that never ends).
// ROAD_FIRST_RECHECK_MS, when set, is the first wait before a check that
// could not run is tried again (the others double it).
// Every notice box the window shows is answered and printed as
// "notice <text>", its line breaks written "\n".
// Every mode but "restart" then reads commands from its input, one a line,
// and ends when the input closes:
//     rows            prints "rows <n>"
//     tasks           prints "tasks <n>", the number of tasks in the list
//     connected       prints "connected" once the box answers
//     retry <id>      retries the failed row (once the box answers), prints "retried"
//     delete <id>     deletes the task as its row's delete button does, prints "deleted"
//     start <folder>  starts file organization as "auto" does, prints "started"
//     scan            one scan of the running file organization, prints "scanned"
//     settle          prints "settled" once the clean-up executor has no job
//                     left (the clean-up of a deletion has ended)
//     lose-box        the device monitor's third failed check, prints "box lost"
//                     once the tasks have been failed
//     row <id>        prints "row <status>", the status the "Progress" page
//                     shows for the task once refreshed, or "row none"
//     rechecks <id>   prints "rechecks <n>", the checks of the task's result
//                     so far that could not run (-1 without the task)
//     exit            prints "exiting" and runs the exit sequence without its
//                     question (the client then ends)
#include "AutoTestAccess.h"
#include "EngineRoadTestAccess.h"
#include "ShownMedia.h"
#include "TaskFinishing.h"

#include "AppPaths.h"
#include "JobExecutor.h"
#include "MediaRunLimits.h"
#include "SettingsFile.h"
#include "WorkspaceFileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs the action once the window's device monitor has found the box.
void whenConnected(ZNMainWindow &window, std::function<void()> action)
{
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, action]() {
        if (!EngineRoadTestAccess::connected(window))
            return;
        poll->deleteLater();
        poll->stop();
        action();
    });
    poll->start(50);
}

void startAuto(ZNMainWindow &window, const QString &folder)
{
    Ui::ZNMainWindow &ui = AutoTestAccess::ui(window);
    window.switchPage(1);
    ui.lineEdit_autoPath->setText(folder);
    if (ui.pushButton_cover->property("ActType").toString() == QLatin1String("cover_no"))
        ui.pushButton_cover->click();
    ui.btn_cps_balanced_2->click();
    ui.radioButton_0->click(); // H.264
    ui.radioButton_2->click(); // MP4
    BoxAnswerer answerer;
    ui.btn_start_stop->click();
    AutoTestAccess::waitForScan(window);
    say(AutoTestAccess::running(window) ? QStringLiteral("started") : QStringLiteral("not started"));
}

// Answers the window's notices (boxes without a cancel button) and prints
// them; questions are left to their own answerers.
void printNotices(QObject *parent)
{
    auto *timer = new QTimer(parent);
    QObject::connect(timer, &QTimer::timeout, parent, []() {
        auto *box = qobject_cast<MyMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool()
            || box->findChild<QPushButton *>(QStringLiteral("btn_cancel"))->isVisible())
            return;
        box->setProperty("answered", true);
        QString text = box->findChild<QLabel *>(QStringLiteral("label_msg"))->text();
        say(QStringLiteral("notice ") + text.replace(QLatin1Char('\n'), QLatin1String("\\n")));
        box->findChild<QPushButton *>(QStringLiteral("btn_ok"))->click();
    });
    timer->start(10);
}

void command(ZNMainWindow &window, const QString &line)
{
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (word == QLatin1String("rows")) {
        EngineRoadTestAccess::refresh(window);
        say(QStringLiteral("rows %1").arg(EngineRoadTestAccess::rowCount(window)));
    } else if (word == QLatin1String("tasks")) {
        say(QStringLiteral("tasks %1").arg(EngineRoadTestAccess::tasks(window).size()));
    } else if (word == QLatin1String("connected")) {
        whenConnected(window, []() { say(QStringLiteral("connected")); });
    } else if (word == QLatin1String("retry")) {
        whenConnected(window, [&window, rest]() {
            EngineRoadTestAccess::retry(window, rest);
            say(QStringLiteral("retried"));
        });
    } else if (word == QLatin1String("delete")) {
        EngineRoadTestAccess::deleteTask(window, rest);
        say(QStringLiteral("deleted"));
    } else if (word == QLatin1String("start")) {
        whenConnected(window, [&window, rest]() { startAuto(window, rest); });
    } else if (word == QLatin1String("scan")) {
        AutoTestAccess::timerTick(window);
        say(QStringLiteral("scanned"));
    } else if (word == QLatin1String("row")) {
        EngineRoadTestAccess::refresh(window);
        TaskItemWidget *row = EngineRoadTestAccess::row(window, rest);
        say(row ? QStringLiteral("row %1").arg(row->getStatus()) : QStringLiteral("row none"));
    } else if (word == QLatin1String("read-as-sent")) {
        // Once what the task's attempt sent has been read.
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, rest]() {
            for (const NetworkTaskStruct &task : EngineRoadTestAccess::tasks(window)) {
                ShownMedia::Read read = ShownMedia::NoAnswer;
                ShownMedia::Facts facts;
                if (task.selfTaskId == rest && ShownMedia::keptAsStamped(task.sourceStamp, &read, &facts)) {
                    poll->deleteLater();
                    poll->stop();
                    say(QStringLiteral("read as sent"));
                }
            }
        });
        poll->start(20);
    } else if (word == QLatin1String("rechecks")) {
        int rechecks = -1;
        for (const NetworkTaskStruct &task : EngineRoadTestAccess::tasks(window)) {
            if (task.selfTaskId == rest)
                rechecks = task.rechecks;
        }
        say(QStringLiteral("rechecks %1").arg(rechecks));
    } else if (word == QLatin1String("exit")) {
        say(QStringLiteral("exiting"));
        window.exitWithoutQuestion();
    } else if (word == QLatin1String("settle")) {
        auto *poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [poll]() {
            if (JobExecutor::cleanup()->pending() != 0)
                return;
            poll->deleteLater();
            poll->stop();
            say(QStringLiteral("settled"));
        });
        poll->start(20);
    } else if (word == QLatin1String("lose-box")) {
        emit window.sigDeviceConnectFail();
        // The window posts its reaction to the status executor; a job queued
        // behind it runs once it is done.
        QTimer::singleShot(0, &window, []() {
            JobExecutor::status()->post([]() { say(QStringLiteral("box lost")); });
        });
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The message boxes answered by the tests are the only windows shown.
    app.setQuitOnLastWindowClosed(false);
    registerRecordMetaTypes();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    AppPaths::setAppDirOverride(args.at(2));
    const QString mode = args.at(1);
    QDir::setCurrent(mode == QLatin1String("serve") ? args.value(3, args.at(2)) : args.at(2));

    if (qEnvironmentVariableIsSet("ROAD_PROBE_LIMIT_MS"))
        MediaRunLimits::setCap(qEnvironmentVariableIntValue("ROAD_PROBE_LIMIT_MS"));
    if (qEnvironmentVariableIsSet("ROAD_FIRST_RECHECK_MS"))
        TaskFinishing::setFirstRecheckDelayForTests(qEnvironmentVariableIntValue("ROAD_FIRST_RECHECK_MS"));
    const QString box = qEnvironmentVariable("ROAD_BOX");
    if (!box.isEmpty()) {
        QSettings settings(SettingsFile::path(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverIp"), box.section(QLatin1Char(':'), 0, 0));
        settings.setValue(QStringLiteral("config/serverPort"), box.section(QLatin1Char(':'), 1).toInt());
    }

    QObject notices;
    printNotices(&notices);
    ZNMainWindow window;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            command(window, line);
        }
    });

    QTimer poll;
    if (mode == QLatin1String("run") && args.size() >= 4) {
        const QString kind = args.value(4, QStringLiteral("manual"));
        const bool replace = kind == QLatin1String("replace");
        const NetworkTaskStruct task = EngineRoadTestAccess::createTask(
            window, args.at(3), args.value(5, QStringLiteral("mp4")), road::smallParams(), -1, replace, replace);
        say(QStringLiteral("%1\t%2").arg(task.selfTaskId, task.outPath));
        QObject::connect(&poll, &QTimer::timeout, &app, [&]() {
            if (!EngineRoadTestAccess::hasTask(window, task.selfTaskId))
                app.quit();
        });
        if (args.value(6) != QLatin1String("stay"))
            poll.start(100);
    } else if (mode == QLatin1String("import") && args.size() == 4) {
        const QString file = args.at(3);
        WorkspaceFileDialogs::setOpenFilesFunction(
            [file](QWidget *, const QString &, const QString &, const QString &) { return QStringList{file}; });
        AutoTestAccess::ui(window).btn_addFiles->click();
        say(QStringLiteral("importing"));
    } else if (mode == QLatin1String("auto") && args.size() == 4) {
        const QString folder = args.at(3);
        whenConnected(window, [&window, folder]() { startAuto(window, folder); });
    } else if (mode == QLatin1String("restart")) {
        input.setEnabled(false);
        QTimer::singleShot(1500, &app, [&]() {
            EngineRoadTestAccess::refresh(window);
            say(QStringLiteral("rows %1").arg(EngineRoadTestAccess::rowCount(window)));
            app.quit();
        });
    } else if (mode == QLatin1String("serve")) {
        QTimer::singleShot(0, &app, [&]() { command(window, QStringLiteral("rows")); });
    } else {
        return 2;
    }
    return app.exec();
}
