#pragma once

// Helpers that the benchmarks share (header only).

#include "AppPaths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

namespace benchsupport {

// Makes `root` the client's program and working folder, with the tools
// beside the benchmark and a config.ini of the given text; false when the
// file could not be written.
inline bool useAppDir(const QString &root, const QByteArray &config)
{
    AppPaths::setAppDirOverride(root);
    QDir::setCurrent(root);
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg"), root + QStringLiteral("/ffmpeg"));
    QFile file(root + QStringLiteral("/config.ini"));
    return file.open(QIODevice::WriteOnly) && file.write(config) == config.size();
}

// VmHWM of a /proc status file, in MiB (0 when unreadable).
inline double peakOf(const QString &statusFile)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Writes a file of that size filled with pseudo-random bytes (nothing a file
// system or a transfer could compress).
inline bool writeNoiseFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 x = 0x9E3779B97F4A7C15ull;
    qint64 left = size;
    while (left > 0) {
        quint64 *w = reinterpret_cast<quint64 *>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w[i] = x;
        }
        const qint64 n = std::min<qint64>(left, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return f.flush();
}

// An argument vector for posix_spawn, alive as long as this object.
class Argv
{
public:
    explicit Argv(const QStringList &command)
    {
        for (const QString &a : command)
            m_args.push_back(a.toStdString());
        for (std::string &a : m_args)
            m_pointers.push_back(a.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }
    const char *program() const { return m_args.empty() ? "" : m_args.front().c_str(); }

private:
    std::vector<std::string> m_args;
    std::vector<char *> m_pointers;
};

} // namespace benchsupport
