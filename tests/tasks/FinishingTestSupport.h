#pragma once

#include "NewTaskFromRecord.h"
#include "SqlOperate.h"
#include "TestSupport.h"
#include "ZNProcessManager.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

// The workspace's tools with a stand-in ffprobe (or another of the tools;
// none for an empty body) until it goes; the real tools then come back.
class ProbeStandIn
{
public:
    ProbeStandIn(const TestWorkspace &ws, const QByteArray &body, const QString &tool = QStringLiteral("ffprobe"))
        : ProbeStandIn(ws, QMap<QString, QByteArray>{{tool, body}})
    {
    }
    // Stand-ins for several tools: their bodies by name.
    ProbeStandIn(const TestWorkspace &ws, const QMap<QString, QByteArray> &bodies)
        : m_tools(ws.filePath(QStringLiteral("ffmpeg")))
    {
        const QString real = TestSupport::binDir() + QStringLiteral("/ffmpeg");
        if (!QFile::remove(m_tools) || !QDir().mkdir(m_tools))
            return;
        for (const QString &name : QDir(real).entryList(QDir::Files)) {
            if (!bodies.contains(name))
                QFile::link(real + QLatin1Char('/') + name, m_tools + QLatin1Char('/') + name);
        }
        m_ready = true;
        for (auto it = bodies.constBegin(); it != bodies.constEnd(); ++it) {
            const QString path = m_tools + QLatin1Char('/') + it.key();
            m_ready = m_ready
                      && (it.value().isEmpty()
                          || (TestSupport::writeFile(path, "#!/bin/sh\n" + it.value())
                              && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner)));
        }
    }
    ~ProbeStandIn()
    {
        QDir(m_tools).removeRecursively();
        QFile::link(TestSupport::binDir() + QStringLiteral("/ffmpeg"), m_tools);
    }
    ProbeStandIn(const ProbeStandIn &) = delete;
    ProbeStandIn &operator=(const ProbeStandIn &) = delete;
    bool isReady() const { return m_ready; }

private:
    QString m_tools;
    bool m_ready = false;
};

// The script of a stand-in ffprobe whose packet read of a file (the read of
// every packet a join and the check of a result make) fails where the
// file's path matches the shell pattern `files` (a path of its own:
// filePattern()), the first `times` times (every time when below 0), other
// runs going to the real tool: "killed", "eio" (an input/output error,
// nothing written) or "half" (half of what the real tool writes, then an
// input/output error). Each failure adds a line to ffmpeg/failed beside
// the stand-in.
inline QByteArray packetReadFails(const QString &how, const QByteArray &files, int times = -1)
{
    const QByteArray real = QFile::encodeName(TestSupport::binDir() + QStringLiteral("/ffmpeg/ffprobe"));
    QByteArray failure;
    if (how == QLatin1String("killed"))
        failure = "kill -9 $$";
    else if (how == QLatin1String("eio"))
        failure = "echo \"$f: Input/output error\" >&2; exit 1";
    else
        failure = "'" + real + "' \"$@\" > \"$d/half.$$\"; n=$(wc -c < \"$d/half.$$\"); head -c $((n / 2)) "
                  "\"$d/half.$$\"; rm -f \"$d/half.$$\"; echo \"$f: Input/output error\" >&2; exit 1";
    const QByteArray due = times < 0 ? QByteArray("true")
                                     : "[ $(cat \"$d/failed\" 2>/dev/null | wc -l) -lt " + QByteArray::number(times)
                                           + " ]";
    return "d=$(dirname \"$0\")\n"
           "for f; do :; done\n"
           "case \"$*\" in *packet=stream_index,pts*)\n"
           "  case \"$f\" in " + files + ")\n"
           "    if " + due + "; then\n"
           "      echo \"$f\" >> \"$d/failed\"\n"
           "      " + failure + "\n"
           "    fi;;\n"
           "  esac;;\n"
           "esac\n"
           "exec '" + real + "' \"$@\"\n";
}

// The shell pattern of one path, for packetReadFails().
inline QByteArray filePattern(const QString &path)
{
    return "'" + QFile::encodeName(path) + "'";
}

// The pattern of a result's names: its staging name, and the run folders
// of a join.
inline QByteArray resultPattern()
{
    return "*_kvtmp*|*/.kvtmp-*";
}

// A split task as its finishing finds it: its row in the table, the source
// (in its own folder) split in two there ("parts"), each part given back as
// it was sent ("slices"), the first being downloaded, the second done; with
// sentKnown, each segment knows the part it was made from. No id when it
// could not be made.
inline NetworkTaskStruct twoPartTask(const QString &source, const QString &outPath, const QString &format,
                                     bool sentKnown)
{
    const QString folder = QFileInfo(source).absolutePath();
    TaskRecord r;
    r.selfTaskId = SqlOperate::createUuid();
    r.intPath = source;
    r.outPath = outPath;
    r.output_format = format;
    if (!QDir().mkpath(folder + QStringLiteral("/slices"))
        || !ZNProcessManager::getInstance()->splitFile(source, folder + QStringLiteral("/parts"), 2,
                                                       QFileInfo(folder).fileName())
        || SqlOperate::getInstance()->insertTask(r) != SqlOperate::Written)
        return NetworkTaskStruct();
    NetworkTaskStruct t = newTaskFromRecord(r);
    t.status = NetworkTaskStruct::StatusDownloading;
    t.sourceStamp = SourceStamp::of(source);
    t.splitState = 1;
    for (int i = 0; i < 2; ++i) {
        SegmentTask segment;
        segment.subSelfTaskId = t.selfTaskId + QStringLiteral("_00%1").arg(i);
        segment.subTaskId = QStringLiteral("box-%1").arg(i);
        const QString part = folder + QStringLiteral("/parts/00%1.mp4").arg(i);
        if (sentKnown)
            segment.path = part;
        segment.outPath = folder + QStringLiteral("/slices/00%1_compress.mp4").arg(i);
        if (!QFile::copy(part, segment.outPath))
            return NetworkTaskStruct();
        segment.status = i == 0 ? NetworkTaskStruct::StatusDownloading : NetworkTaskStruct::StatusDone;
        segment.compressed = true;
        segment.downloadStarted = true;
        t.segments << segment;
    }
    return t;
}
