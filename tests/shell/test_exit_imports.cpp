// Imports under way at exit: whether they make the client ask is decided
// before the question, which partial files undel.txt records is decided after
// the answer. Its own process: taking that list closes the import queue.
#include "ExitTestSupport.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include "ZNCopyFileOperate.h"

#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Access = ZNMainWindowTestAccess;
using namespace exittest;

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
    // are recorded is taken after the answer.
    void importsAreRecordedAfterTheAnswer()
    {
        QFile::remove(m_ws.filePath(QStringLiteral("undel.txt")));
        const QString fifo = m_ws.filePath(QStringLiteral("slow-source"));
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

        std::atomic<bool> finish{false};
        std::atomic<bool> done{false};
        std::thread writer;
        // However the test ends, the writer is released and joined.
        struct WriterGuard
        {
            std::atomic<bool> &finish;
            std::atomic<bool> &done;
            std::thread &thread;
            QByteArray path;
            ~WriterGuard()
            {
                finish = true;
                // Stand in as the reader so that a writer blocked on the
                // pipe always gets through, and drain what it writes.
                const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
                char buffer[65536];
                while (thread.joinable() && !done) {
                    if (fd >= 0)
                        (void)::read(fd, buffer, sizeof buffer);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (thread.joinable())
                    thread.join();
                if (fd >= 0)
                    ::close(fd);
            }
        } guard{finish, done, writer, fifo.toLocal8Bit()};
        writer = std::thread([&]() {
            const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY);
            if (fd < 0) {
                done = true;
                return;
            }
            QByteArray chunk(64 * 1024, 'x');
            (void)::write(fd, chunk.constData(), size_t(chunk.size()));
            while (!finish)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            (void)::write(fd, chunk.constData(), size_t(chunk.size()));
            ::close(fd);
            done = true;
        });

        auto w = std::make_unique<ZNMainWindow>();
        w->show();
        auto job = [&](const QString &id, const QString &name) {
            CopyFileTaskItemDetail d;
            d.taskId = id;
            d.sourcePath = fifo;
            d.sourceDir = m_ws.path();
            d.destDir = m_ws.filePath(QStringLiteral("input"));
            d.destPath = d.destDir + QLatin1Char('/') + name;
            d.fileName = name;
            d.fileSize = 128 * 1024;
            d.operation = 0;
            return d;
        };
        ZNCopyFileOperate *copier = ZNCopyFileOperate::getInstance();
        copier->addTask(job(QStringLiteral("job-running"), QStringLiteral("running.mp4")), true);
        const QString partial = ZNCopyFileOperate::partialPathFor(m_ws.filePath(QStringLiteral("input/running.mp4")),
                                                                  QStringLiteral("job-running"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(partial), 10000);
        copier->addTask(job(QStringLiteral("job-waiting"), QStringLiteral("waiting.mp4")), true);

        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        closeInEventLoop([&]() { Access::ui(*w).btn_close->click(); });
        QCOMPARE(answerer.asked, 1); // no task, but imports run
        const QJsonArray recorded = readUndel(m_ws.filePath(QStringLiteral("undel.txt")));
        QCOMPARE(recorded, QJsonArray{partial}); // the started job only

        // The running copy still completes under its own name.
        finish = true;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_ws.filePath(QStringLiteral("input/running.mp4"))).size() == 128 * 1024,
                                 10000);
        QVERIFY(!QFileInfo::exists(m_ws.filePath(QStringLiteral("input/waiting.mp4"))));
    }

private:
    TestWorkspace m_ws;
};

QTEST_MAIN(TestExitImports)
#include "test_exit_imports.moc"
