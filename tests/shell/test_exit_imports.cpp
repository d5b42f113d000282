// Imports under way at exit: whether they make the client ask is decided
// before the question, which partial files undel.txt records is decided after
// the answer. Its own process: taking that list closes the import queue.
#include "ExitTestSupport.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include "ZNCopyFileOperate.h"

#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using Access = ZNMainWindowTestAccess;
using namespace exittest;

namespace {

// Holds every copy at its start until opened. Shared with the copy jobs,
// which may outlive the test function.
struct CopyGate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

class TestExitImports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_ws.isValid());
        QFile ini(m_ws.filePath(QStringLiteral("config.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[config]\nserverIp=%1\nserverPort=10048\n").arg(TestSupport::loopbackHost(1)).toUtf8());
    }

    // Whether imports run is decided before the question; which partial files
    // are recorded is taken after the answer. The queue is held at its limit
    // of running copies, so the waiting import cannot start on a monitor tick
    // however slow the machine is before the close click.
    void importsAreRecordedAfterTheAnswer()
    {
        QFile::remove(m_ws.filePath(QStringLiteral("undel.txt")));
        const QString source = m_ws.filePath(QStringLiteral("source.mp4"));
        QVERIFY(TestSupport::writeFile(source, QByteArray(128 * 1024, 'x')));

        auto gate = std::make_shared<CopyGate>();
        // However the test ends, the held copies are let go.
        struct GateGuard
        {
            std::shared_ptr<CopyGate> gate;
            ~GateGuard() { gate->release(); }
        } guard{gate};

        auto w = std::make_unique<ZNMainWindow>();
        w->show();
        ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
        copier->setCopyFunction([gate](const QString &from, const QString &partial) {
            {
                std::unique_lock<std::mutex> lock(gate->mutex);
                gate->opened.wait(lock, [&]() { return gate->open; });
            }
            return ZNCopyFileOperate::writePartialCopy(from, partial);
        });
        auto job = [&](const QString &id, const QString &name) {
            CopyFileTaskItemDetail d;
            d.taskId = id;
            d.sourcePath = source;
            d.sourceDir = m_ws.path();
            d.destDir = m_ws.filePath(QStringLiteral("input"));
            d.destPath = d.destDir + QLatin1Char('/') + name;
            d.fileName = name;
            d.fileSize = 128 * 1024;
            d.operation = 0;
            return d;
        };
        auto startedCount = [&]() {
            int n = 0;
            for (const CopyFileTaskItemDetail &d : copier->getTasks(true))
                n += d.started ? 1 : 0;
            return n;
        };

        QStringList partials;
        for (int i = 0; i < copier->maxCopyInRunning; ++i) {
            const QString id = QStringLiteral("job-running-%1").arg(i);
            const QString name = QStringLiteral("running-%1.mp4").arg(i);
            copier->addTask(job(id, name), true);
            partials << ZNCopyFileOperate::partialPathFor(m_ws.filePath(QStringLiteral("input/") + name), id);
        }
        // One start per monitor tick.
        QTRY_COMPARE_WITH_TIMEOUT(startedCount(), copier->maxCopyInRunning, 30000);
        copier->addTask(job(QStringLiteral("job-waiting"), QStringLiteral("waiting.mp4")), true);

        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 1); // no task, but imports run
        QCOMPARE(startedCount(), copier->maxCopyInRunning);
        QJsonArray expected;
        for (const QString &p : qAsConst(partials))
            expected << p;
        QCOMPARE(readUndel(m_ws.filePath(QStringLiteral("undel.txt"))), expected); // the started jobs only

        // The running copies still complete under their own names; the
        // waiting one never starts.
        gate->release();
        for (int i = 0; i < copier->maxCopyInRunning; ++i)
            QTRY_COMPARE_WITH_TIMEOUT(
                QFileInfo(m_ws.filePath(QStringLiteral("input/running-%1.mp4").arg(i))).size(), qint64(128 * 1024),
                10000);
        QTest::qWait(1200); // a monitor tick
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("input/waiting.mp4"))));
    }

private:
    TestWorkspace m_ws;
};

QTEST_MAIN(TestExitImports)
#include "test_exit_imports.moc"
