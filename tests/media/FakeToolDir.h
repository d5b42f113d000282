#pragma once

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A temporary <appDir> whose ffmpeg/ folder holds small shell scripts in
// place of ffmpeg and ffprobe, for output and timing the real tools never
// give on demand. Each script is started with a preamble that records its
// arguments, one a line, in ffmpeg/<name>.args and sets $d to its folder.
class FakeToolDir
{
public:
    FakeToolDir()
    {
        if (m_dir.isValid()) {
            QDir(m_dir.path()).mkdir(QStringLiteral("ffmpeg"));
            AppPaths::setAppDirOverride(m_dir.path());
        }
    }
    ~FakeToolDir() { AppPaths::setAppDirOverride(QString()); }
    FakeToolDir(const FakeToolDir &) = delete;
    FakeToolDir &operator=(const FakeToolDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    QString toolDir() const { return m_dir.filePath(QStringLiteral("ffmpeg")); }

    // Writes ffmpeg/<name> (executable) with the body after the preamble.
    bool writeTool(const QString &name, const QByteArray &body) const
    {
        QFile f(toolDir() + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("#!/bin/sh\nd=$(dirname \"$0\")\n");
        f.write("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/" + name.toUtf8() + ".args\"\n");
        f.write(body);
        f.close();
        return f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    // Writes a data file into ffmpeg/ for the scripts to print.
    bool writeData(const QString &name, const QByteArray &data) const
    {
        QFile f(toolDir() + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return f.write(data) == data.size();
    }
    // The arguments of the last run of a tool.
    QStringList recordedArgs(const QString &name) const
    {
        QFile f(toolDir() + QLatin1Char('/') + name + QStringLiteral(".args"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
};

// Whether path is the file name in a folder made new for one run under key
// in folder (".kvtmp-<key>-XXXXXX"), where ffmpeg writes what it makes.
inline bool isRunFile(const QString &path, const QString &folder, const QString &key, const QString &name)
{
    const QRegularExpression pattern(QStringLiteral("\\A%1/\\.kvtmp-%2-[^/]{6}/%3\\z")
                                         .arg(QRegularExpression::escape(folder), QRegularExpression::escape(key),
                                              QRegularExpression::escape(name)));
    return pattern.match(path).hasMatch();
}
