/*
 * Copies one open file into another by working down a chain of means. copy() resets the counters,
 * tries a whole-file clone first on Linux, then loops: it asks the stop check before each step and
 * lets the step's result decide whether to go on, change the means, finish or fail. The steps
 * share m_copied and m_error. The Linux ones work on the raw descriptors, whose positions let one
 * means take over where another stopped.
 */
#include "PlatformFilesCopier.h"

#include <QFile>

#include <cerrno>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The read/write loop moves at most this much per step.
const qint64 kBufferSize = 1024 * 1024;

#ifndef Q_OS_WIN
// sendfile moves at most this much per call.
const qint64 kSendFileMax = 0x7ffff000;

// Errors that say the files do not support a means, rather than that the
// copy itself went wrong: the next means may work.
bool isUnsupported(int error)
{
    switch (error) {
    case EXDEV:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    // Compiled only where the two numbers differ, since a repeated case label does not compile.
    case ENOTSUP:
#endif
    case EBADF:
    case EPERM:
    case ETXTBSY:
        return true;
    default:
        return false;
    }
}
#endif

} // namespace

PlatformFilesCopier::PlatformFilesCopier(QFile &source, QFile &target)
    : m_source(source)
    , m_target(target)
{
}

bool PlatformFilesCopier::stopRequested(const StopCheck &stop)
{
    // An empty check never stops. Once set, m_stopped holds until the next copy() clears it.
    if (stop && stop())
        m_stopped = true;
    return m_stopped;
}

int PlatformFilesCopier::injectedError(Method method) const
{
    return m_injector ? m_injector(method, m_copied) : 0;
}

bool PlatformFilesCopier::copy(const StopCheck &stop)
{
    m_stopped = false;
    m_error = 0;
    m_copied = 0;
    m_lastMethod = ReadWrite;
    // With the default chunk of 8 MiB the buffer gets 1 MiB, so the read/write loop asks the stop
    // check after each 1 MiB; a chunk of 4096 gives a buffer of 4096 bytes.
    m_buffer.resize(size_t(qMin(m_chunkSize, kBufferSize)));

#ifdef Q_OS_WIN
    Method method = ReadWrite;
#else
    Method method = m_firstMethod;
    if (method == Clone) {
        if (stopRequested(stop))
            return false;
        if (tryClone()) {
            m_lastMethod = Clone;
            return true;
        }
        method = CopyRange;
    }
#endif

    for (;;) {
        if (stopRequested(stop))
            return false;
#ifdef Q_OS_WIN
        const Step step = readWriteStep();
#else
        const Step step = method == ReadWrite ? readWriteStep() : kernelStep(method);
#endif
        switch (step) {
        // Only a step that moved bytes sets the last method. 20 MiB by copy_file_range in default
        // chunks may go as 8, 8 and 4; the read that then finds the end leaves CopyRange recorded.
        case Step::Moved:
            m_lastMethod = method;
            break;
        case Step::End:
            if (method == ReadWrite)
                return true;
            // A kernel means reads nothing at the end, and also from files
            // whose size the system does not know: the loop tells which.
            method = ReadWrite;
            break;
        case Step::Unsupported:
            // Relies on the order of the enum: CopyRange (1) becomes SendFile (2), then ReadWrite
            // (3). It goes no further, because readWriteStep() never returns Unsupported.
            method = Method(int(method) + 1);
            break;
        case Step::Failed:
            return false;
        }
    }
}

#ifdef Q_OS_WIN

PlatformFilesCopier::Step PlatformFilesCopier::readWriteStep()
{
    if (const int injected = injectedError(ReadWrite)) {
        m_error = injected;
        return Step::Failed;
    }
    const qint64 got = m_source.read(m_buffer.data(), qint64(m_buffer.size()));
    if (got < 0) {
        m_error = errno != 0 ? errno : EIO;
        return Step::Failed;
    }
    if (got == 0)
        return Step::End;
    // Cleared so that a short write that sets no errno is reported as EIO, not as an older error.
    errno = 0;
    if (m_target.write(m_buffer.data(), got) != got) {
        m_error = errno != 0 ? errno : EIO;
        return Step::Failed;
    }
    m_copied += got;
    return Step::Moved;
}

#else

// A false result leaves m_error at 0, whatever the cause: copy() then goes on with
// copy_file_range, which meets any lasting error itself.
bool PlatformFilesCopier::tryClone()
{
#ifdef FICLONE
    const int in = m_source.handle();
    const int out = m_target.handle();
    struct stat target {};
    // FICLONE shares the whole source whatever its position, so it matches a copy only from offset
    // 0 into an empty target.
    if (::lseek(in, 0, SEEK_CUR) != 0 || ::fstat(out, &target) != 0 || target.st_size != 0)
        return false;
    if (injectedError(Clone) != 0 || ::ioctl(out, FICLONE, in) != 0)
        return false;
    struct stat source {};
    if (::fstat(in, &source) != 0)
        return false;
    // The clone shares the blocks without moving either position.
    if (::lseek(in, 0, SEEK_END) < 0 || ::lseek(out, 0, SEEK_END) < 0)
        return false;
    m_copied = source.st_size;
    return true;
#else
    return false;
#endif
}

PlatformFilesCopier::Step PlatformFilesCopier::kernelStep(Method method)
{
    const int in = m_source.handle();
    const int out = m_target.handle();
    ssize_t moved;
    int error = 0;
    do {
        // Asked again on each retry after EINTR. An injected error skips the system call and is
        // judged below like a real one.
        error = injectedError(method);
        if (error != 0) {
            moved = -1;
            break;
        }
        if (method == CopyRange)
            moved = ::copy_file_range(in, nullptr, out, nullptr, size_t(m_chunkSize), 0);
        else
            moved = ::sendfile(out, in, nullptr, size_t(qMin(m_chunkSize, kSendFileMax)));
        error = moved < 0 ? errno : 0;
    } while (moved < 0 && error == EINTR);

    if (moved > 0) {
        m_copied += moved;
        return Step::Moved;
    }
    if (moved == 0)
        return Step::End;
    if (isUnsupported(error))
        return Step::Unsupported;
    m_error = error;
    return Step::Failed;
}

PlatformFilesCopier::Step PlatformFilesCopier::readWriteStep()
{
    if (const int injected = injectedError(ReadWrite)) {
        m_error = injected;
        return Step::Failed;
    }
    const int in = m_source.handle();
    const int out = m_target.handle();
    ssize_t got;
    do {
        got = ::read(in, m_buffer.data(), m_buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = errno;
        return Step::Failed;
    }
    if (got == 0)
        return Step::End;
    ssize_t written = 0;
    while (written < got) {
        const ssize_t n = ::write(out, m_buffer.data() + written, size_t(got - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, hence EIO.
            m_error = n < 0 ? errno : EIO;
            return Step::Failed;
        }
        written += n;
    }
    // Counted only once the whole buffer is written, so after a failure the target may hold more
    // bytes than m_copied says.
    m_copied += got;
    return Step::Moved;
}

#endif
