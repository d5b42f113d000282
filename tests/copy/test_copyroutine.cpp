// The copy routine under the queues: the system's own copy and its
// fallbacks (PlatformFilesCopier), and the flush of a copy before its rename.
#include "PlatformFilesCopier.h"
#include "TestSupport.h"
#include "ZNCopyFileOperate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What this process flushed and renamed, seen by the two functions below
// that stand in for the system's own.
struct FileEvents
{
    // Guards both lists, because a copy may flush and rename on another thread than the one
    // running the test. Hold it for every read or change of them.
    std::mutex mutex;
    // The inode ties a flush to a later rename, since it stays the same when the name changes. The
    // size says how much of the file existed when it was flushed.
    struct Flush
    {
        ino_t inode;
        off_t size;
    };
    QList<Flush> flushes;
    struct Rename
    {
        QString from;
        QString to;
        ino_t inode;
        bool flushed; // the file had been flushed whole before
    };
    QList<Rename> renames;
};

// Built on the first call, so the two functions below can record at any moment, whichever of them
// runs first.
FileEvents &events()
{
    static FileEvents instance;
    return instance;
}

} // namespace

// Defined in the program itself, this is found before the C library's function of the same name.
// The real flush still happens, and only a successful one is recorded. After a failure no further
// call is made, so the caller sees the errno of the real one.
extern "C" int fsync(int fd)
{
    using Real = int (*)(int);
    // RTLD_NEXT skips this definition and finds the next one; a plain call to fsync here would
    // call itself without end.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    const int rc = real(fd);
    if (rc == 0 && ::fstat(fd, &st) == 0) {
        std::lock_guard<std::mutex> lock(events().mutex);
        events().flushes.append({st.st_ino, st.st_size});
    }
    return rc;
}

extern "C" int renameat2(int oldDir, const char *oldPath, int newDir, const char *newPath, unsigned int flags) noexcept
{
    using Real = int (*)(int, const char *, int, const char *, unsigned int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
    struct stat st {};
    // The inode must be read before the rename, because afterwards the old path no longer leads to
    // the file. A rename acts on a link itself, so links are not followed here either.
    const bool known = ::fstatat(oldDir, oldPath, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int rc = real(oldDir, oldPath, newDir, newPath, flags);
    if (rc == 0 && known) {
        std::lock_guard<std::mutex> lock(events().mutex);
        bool flushed = false;
        // Size must match as well as inode: a file flushed at 1 MiB and then grown to 3 MiB does
        // not count as flushed whole.
        for (const FileEvents::Flush &f : qAsConst(events().flushes))
            flushed = flushed || (f.inode == st.st_ino && f.size == st.st_size);
        events().renames.append({QFile::decodeName(oldPath), QFile::decodeName(newPath), st.st_ino, flushed});
    }
    return rc;
}

namespace {

// The first term alone repeats every 256 bytes; the second shifts it by one every 4093 bytes, so a
// chunk that is skipped, doubled or misplaced shows up in a comparison. Byte 0 is 0, while byte
// 65536, one chunk later, is 16.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 4093) & 0xff);
    return bytes;
}

// Feeds a pipe from a thread of its own until the bytes are written.
class PipeWriter
{
public:
    // Path and bytes are captured by value, so the thread does not depend on the caller's
    // variables. The pipe must exist already, as the open below does not create it.
    PipeWriter(const QString &path, const QByteArray &bytes)
        : m_thread([path, bytes] {
            // A reader that goes early makes the write fail, not the test end.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            // Blocks the signal in this thread alone; write then returns -1 and the loop ends.
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            // Opening a pipe for writing waits until someone opens it for reading, and the reader
            // waits likewise. That is why the writer needs its own thread, started before the
            // source is opened.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            if (fd < 0)
                return;
            qint64 done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        })
    {
    }
    // Waits for the thread, so by now a reader must have opened the pipe and either emptied or
    // closed it.
    ~PipeWriter() { m_thread.join(); }

private:
    std::thread m_thread;
};

} // namespace

using Method = PlatformFilesCopier::Method;

class TestCopyRoutine : public QObject
{
    Q_OBJECT

private slots:
    void meansAndFallbacks_data();
    void meansAndFallbacks();
    void copyIsFlushedBeforeItsRename_data();
    void copyIsFlushedBeforeItsRename();
};

namespace {
// 64-bit on purpose: values such as 5 * kChunk go straight into qint64 columns, and a test row
// accepts just the exact type of its column.
const qint64 kChunk = 64 * 1024;
// 1049810 bytes: sixteen full chunks and a short last one of 1234, so the end of the file is not
// on a chunk boundary.
const int kSize = int(16 * kChunk + 1234);
} // namespace

void TestCopyRoutine::meansAndFallbacks_data()
{
    QTest::addColumn<bool>("fromPipe");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("firstMethod");
    // Refusals: "method:from-bytes:errno", each refusing that means from the
    // given count of copied bytes on.
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<qint64>("stopAt"); // stop once that much is copied; -1 never
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("lastMethod"); // -1: the kernel's copy, clone or range; -2: any

    const QString range = QString::number(PlatformFilesCopier::CopyRange);
    const QString send = QString::number(PlatformFilesCopier::SendFile);
    const QString clone = QString::number(PlatformFilesCopier::Clone);
    const QString rw = QString::number(PlatformFilesCopier::ReadWrite);
    // With 3 * kChunk and EXDEV the text is the method's number, then 196608, then the errno
    // value. The test splits it again at the colons.
    const auto refuse = [](const QString &method, qint64 from, int error) {
        return QStringLiteral("%1:%2:%3").arg(method).arg(from).arg(error);
    };

    // Nothing is refused here, and whether a clone works depends on the file system under the
    // workspace, so either kernel means is accepted.
    QTest::newRow("kernel copy") << false << kSize << int(PlatformFilesCopier::Clone) << QStringList() << qint64(-1)
                                 << true << -1;
    QTest::newRow("clone refused") << false << kSize << int(PlatformFilesCopier::Clone)
                                   << QStringList{refuse(clone, 0, EOPNOTSUPP)} << qint64(-1) << true
                                   << int(PlatformFilesCopier::CopyRange);
    QTest::newRow("copy_file_range missing") << false << kSize << int(PlatformFilesCopier::Clone)
                                             << QStringList{refuse(clone, 0, EXDEV), refuse(range, 0, ENOSYS)}
                                             << qint64(-1) << true << int(PlatformFilesCopier::SendFile);
    QTest::newRow("copy_file_range refused midway")
        << false << kSize << int(PlatformFilesCopier::CopyRange) << QStringList{refuse(range, 3 * kChunk, EXDEV)}
        << qint64(-1) << true << int(PlatformFilesCopier::SendFile);
    // Three means share one file: the range copy up to 196608 bytes, sendfile from there to
    // 458752, and read/write for the rest.
    QTest::newRow("both kernel means refused midway")
        << false << kSize << int(PlatformFilesCopier::CopyRange)
        << QStringList{refuse(range, 3 * kChunk, EXDEV), refuse(send, 7 * kChunk, EINVAL)} << qint64(-1) << true
        << int(PlatformFilesCopier::ReadWrite);
    QTest::newRow("read/write only") << false << kSize << int(PlatformFilesCopier::ReadWrite) << QStringList()
                                     << qint64(-1) << true << int(PlatformFilesCopier::ReadWrite);
    // No refusal is injected; the pipe itself has to bring the copier down to read/write.
    QTest::newRow("pipe source") << true << kSize << int(PlatformFilesCopier::Clone) << QStringList() << qint64(-1)
                                 << true << int(PlatformFilesCopier::ReadWrite);
    QTest::newRow("empty source") << false << 0 << int(PlatformFilesCopier::Clone) << QStringList() << qint64(-1)
                                  << true << -2;
    // Unlike EXDEV or ENOSYS, EIO must not lead to the next means: the copy fails and the last
    // method is still the range copy.
    QTest::newRow("disk error is no refusal")
        << false << kSize << int(PlatformFilesCopier::CopyRange) << QStringList{refuse(range, 2 * kChunk, EIO)}
        << qint64(-1) << false << int(PlatformFilesCopier::CopyRange);
    QTest::newRow("disk full in the loop")
        << false << kSize << int(PlatformFilesCopier::ReadWrite) << QStringList{refuse(rw, 4 * kChunk, ENOSPC)}
        << qint64(-1) << false << int(PlatformFilesCopier::ReadWrite);
    QTest::newRow("stopped between chunks") << false << kSize << int(PlatformFilesCopier::CopyRange) << QStringList()
                                            << 5 * kChunk << false << int(PlatformFilesCopier::CopyRange);
    QTest::newRow("stopped in the loop") << true << kSize << int(PlatformFilesCopier::Clone) << QStringList()
                                         << 5 * kChunk << false << int(PlatformFilesCopier::ReadWrite);
}

// Whatever means the system refuses, the copy goes on with the next one from
// where it stopped and ends byte for byte equal; a real error or a stop ends
// it as a failure.
void TestCopyRoutine::meansAndFallbacks()
{
    QFETCH(bool, fromPipe);
    QFETCH(int, size);
    QFETCH(int, firstMethod);
    QFETCH(QStringList, refusals);
    QFETCH(qint64, stopAt);
    QFETCH(bool, ok);
    QFETCH(int, lastMethod);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QByteArray bytes = pattern(size);
    const QString sourcePath = ws.filePath(QStringLiteral("source.mp4"));
    // Declared outside the block below so that it outlives the source file. If a check fails
    // early, the source closes first, the writer's write then fails, and the join can end.
    std::unique_ptr<PipeWriter> writer;
    if (fromPipe) {
        QCOMPARE(::mkfifo(QFile::encodeName(sourcePath).constData(), 0600), 0);
        writer = std::make_unique<PipeWriter>(sourcePath, bytes);
    } else {
        QVERIFY(TestSupport::writeFile(sourcePath, bytes));
    }
    const QString targetPath = ws.filePath(QStringLiteral("target.mp4"));

    QList<Method> tried;
    {
        QFile source(sourcePath);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile target(targetPath);
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        PlatformFilesCopier copier(source, target);
        copier.setChunkSize(kChunk);
        copier.setFirstMethod(Method(firstMethod));
        // Notes each means as it is asked for, then returns the errno of the first refusal whose
        // method matches and whose byte count is reached. Zero refuses nothing.
        copier.setFaultInjector([&](Method method, qint64 copied) {
            tried.append(method);
            for (const QString &refusal : qAsConst(refusals)) {
                const QStringList parts = refusal.split(QLatin1Char(':'));
                if (parts.at(0).toInt() == int(method) && copied >= parts.at(1).toLongLong())
                    return parts.at(2).toInt();
            }
            return 0;
        });
        bool stopAsked = false;
        const bool result = copier.copy([&] {
            stopAsked = stopAsked || (stopAt >= 0 && copier.bytesCopied() >= stopAt);
            return stopAsked;
        });
        QCOMPARE(result, ok);
        // A row with a stop point is expected to report a stop, and no other row is.
        QCOMPARE(copier.wasStopped(), stopAt >= 0);
        // A copy ended by an error says which (a full disk is named to the
        // user); a refused means or a stop is no error.
        const int error = ok || stopAt >= 0 ? 0 : refusals.last().section(QLatin1Char(':'), 2).toInt();
        QCOMPARE(copier.error(), error);
        if (lastMethod >= 0)
            QCOMPARE(int(copier.lastMethod()), lastMethod);
        else if (lastMethod == -1)
            QVERIFY(copier.lastMethod() == PlatformFilesCopier::Clone
                    || copier.lastMethod() == PlatformFilesCopier::CopyRange);
        if (ok)
            QCOMPARE(copier.bytesCopied(), qint64(size));
        if (stopAt >= 0) {
            QVERIFY(copier.bytesCopied() >= stopAt);
            // A stop may come late by less than one chunk: asked for at 327680, the count must
            // stay below 393216.
            QVERIFY(copier.bytesCopied() < stopAt + kChunk);
        }
        // A stopped copy leaves bytes in the pipe, and the writer would wait on a full pipe.
        // Reading until nothing comes lets it write the rest and close.
        if (fromPipe && !ok) {
            // Let the writer finish.
            while (source.read(4096).size() > 0) {
            }
        }
    }
    writer.reset();

    if (ok) {
        QCOMPARE(TestSupport::readFile(targetPath), bytes);
    } else {
        const QByteArray written = TestSupport::readFile(targetPath);
        QVERIFY(written.size() < bytes.size());
        QCOMPARE(written, bytes.left(written.size())); // what was written is right
    }
    // Refused means are tried again for no further chunk.
    for (int i = 1; i < tried.size(); ++i)
        QVERIFY2(int(tried.at(i)) >= int(tried.at(i - 1)), "a refused means came back");
}

void TestCopyRoutine::copyIsFlushedBeforeItsRename_data()
{
    QTest::addColumn<bool>("isUploadTask");
    QTest::newRow("import") << true;
    QTest::newRow("export") << false;
}

// A copy is on the disk, whole, before its name becomes the target's: after
// a power cut the target never names missing data.
void TestCopyRoutine::copyIsFlushedBeforeItsRename()
{
    QFETCH(bool, isUploadTask);
    TestWorkspace ws;
    QVERIFY(ws.isValid());
    const QByteArray bytes = pattern(int(3 * 1024 * 1024 + 5));
    const QString source = ws.filePath(QStringLiteral("source.mp4"));
    QVERIFY(TestSupport::writeFile(source, bytes));
    const QString target = ws.filePath(QStringLiteral("input/clip.mp4"));
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("input"))));

    CopyFileTaskItemDetail job;
    job.taskId = QStringLiteral("flush-1");
    job.sourcePath = source;
    job.destPath = target;
    job.destDir = QFileInfo(target).absolutePath();
    job.fileName = QFileInfo(target).fileName();
    job.sourceDir = ws.path();
    job.fileSize = bytes.size();

    // A copier of its own with the real copy, never destroyed (see the queue tests).
    auto *copier = new ZNCopyFileOperate(false);
    // Shared and captured by value because the copier outlives this function: a signal arriving
    // after a failed check still finds valid counters. They are atomic as the handler, connected
    // without a receiver, runs in the emitting thread.
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto suc = std::make_shared<std::atomic<bool>>(false);
    const QMetaObject::Connection connection =
        QObject::connect(copier, &ZNCopyFileOperate::sig_copyFileFinish,
                         [finished, suc](const CopyFileTaskItemDetail &, bool ok, bool) {
                             *suc = ok;
                             // Raised after the result is stored, so whoever sees the count at 1
                             // also sees the right result.
                             ++*finished;
                         });
    {
        // Drops what the setup and the earlier row recorded. The lock must be released before the
        // copy starts, or its flush and rename would wait on it.
        std::lock_guard<std::mutex> lock(events().mutex);
        events().renames.clear();
        events().flushes.clear();
    }
    copier->addTask(job, isUploadTask);
    copier->tick();
    // Keeps processing events while it waits, which a bare loop on the counter would not do.
    QTRY_COMPARE(finished->load(), 1);
    QObject::disconnect(connection);
    QVERIFY(suc->load());
    QCOMPARE(TestSupport::readFile(target), bytes);

    std::lock_guard<std::mutex> lock(events().mutex);
    const QString partial = ZNCopyFileOperate::partialPathFor(target, job.taskId);
    QList<FileEvents::Rename> intoTarget;
    for (const FileEvents::Rename &r : qAsConst(events().renames)) {
        if (r.to == target)
            intoTarget.append(r);
    }
    // Exactly one recorded rename may produce the target. This also guards the first() calls below
    // against an empty list.
    QCOMPARE(intoTarget.size(), 1);
    QCOMPARE(intoTarget.first().from, partial);
    QVERIFY2(intoTarget.first().flushed, "renamed before it was flushed whole");
}

QTEST_GUILESS_MAIN(TestCopyRoutine)
#include "test_copyroutine.moc"
