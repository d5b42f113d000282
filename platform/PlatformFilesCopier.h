#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

class QFile;

// Copies the bytes of one open file into another with the fastest means the
// system offers, a chunk at a time, so that the caller can stop a long copy
// between two chunks.
//
// Linux, in this order: a clone of the whole file where the file system
// shares blocks (FICLONE), else copy_file_range, else sendfile, else a
// read/write loop. A means the files do not support is dropped for the next
// one, also in the middle of a copy (every means moves both files'
// positions, so the next goes on where the last stopped); a real error
// (disk full, I/O error) ends the copy. Windows: a read/write loop.
//
// The source is read from its current position to its end; the target must
// be empty and open for writing at its start.
class PlatformFilesCopier
{
public:
    // The means of copying, in the order they are tried.
    enum Method { Clone, CopyRange, SendFile, ReadWrite };

    // Asked before every chunk; true stops the copy.
    using StopCheck = std::function<bool()>;
    // Tests only: asked before every attempt of a means with the bytes copied
    // so far; an error number other than 0 makes that attempt fail with it.
    using FaultInjector = std::function<int(Method method, qint64 copied)>;

    // What one kernel call moves at most; a stop waits for one chunk at most.
    static constexpr qint64 kDefaultChunkSize = 8 * 1024 * 1024;

    PlatformFilesCopier(QFile &source, QFile &target);

    // Skips the faster means (Linux).
    void setFirstMethod(Method method) { m_firstMethod = method; }
    void setChunkSize(qint64 bytes) { m_chunkSize = qMax<qint64>(bytes, 1); }
    void setFaultInjector(FaultInjector injector) { m_injector = std::move(injector); }

    // Copies to the end of the source. False on an error or a stop.
    bool copy(const StopCheck &stop = StopCheck());

    bool wasStopped() const { return m_stopped; }
    // The system's error number of a failed copy (ENOSPC: the disk is full);
    // 0 after a copy that did not fail on an error.
    int error() const { return m_error; }
    qint64 bytesCopied() const { return m_copied; }
    // The means that moved the last bytes (or that found the end).
    Method lastMethod() const { return m_lastMethod; }

private:
    enum class Step { Moved, End, Unsupported, Failed };

    bool stopRequested(const StopCheck &stop);
    int injectedError(Method method) const;
    Step readWriteStep();
#ifndef Q_OS_WIN
    bool tryClone();
    Step kernelStep(Method method);
#endif

    QFile &m_source;
    QFile &m_target;
    Method m_firstMethod = Clone;
    qint64 m_chunkSize = kDefaultChunkSize;
    FaultInjector m_injector;
    bool m_stopped = false;
    int m_error = 0;
    qint64 m_copied = 0;
    Method m_lastMethod = ReadWrite;
    std::vector<char> m_buffer;
};
