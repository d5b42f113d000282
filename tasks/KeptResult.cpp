/*
 * Turns a task whose result is already on the disk, but still waits for its check, into a small
 * record and back. KeptResult::of copies from the live task what its database row is not relied on
 * to give back. toJson and fromJson carry that through the "kept" object of the finishing record,
 * and taskOf lays it over the row to rebuild a task ready to go on. An empty segment list marks a
 * result made by one box task; otherwise each segment carries its own box id and size.
 */
#include "KeptResult.h"

#include "NewTaskFromRecord.h"

#include <QJsonArray>

namespace {

// Written as text because a double is exact for whole numbers only up to 2^53: 9007199254740993
// would come back as 9007199254740992.
QString number(qint64 value)
{
    return QString::number(value);
}

// A missing key, a text that is no number and a bare JSON number all give `otherwise`: toString()
// yields an empty text for anything but a string, and toLongLong then clears ok.
qint64 numberOf(const QJsonObject &object, const char *key, qint64 otherwise = -1)
{
    bool ok = false;
    const qint64 value = object.value(QLatin1String(key)).toString().toLongLong(&ok);
    return ok ? value : otherwise;
}

QJsonObject stampToJson(const SourceStamp &stamp)
{
    return QJsonObject{{"size", number(stamp.size)},
                       {"modified", number(stamp.modified)},
                       {"changed", number(stamp.changed)},
                       {"id", stamp.identity}};
}

// Missing fields become -1 and an empty identity, so a record without a "file" object is still
// read.
SourceStamp stampFromJson(const QJsonObject &object)
{
    SourceStamp stamp;
    stamp.size = numberOf(object, "size");
    stamp.modified = numberOf(object, "modified");
    stamp.changed = numberOf(object, "changed");
    stamp.identity = object.value(QLatin1String("id")).toString();
    return stamp;
}

} // namespace

// sentContent is not taken from the task here, and taskOf does not hand it on: only the JSON
// functions carry it.
KeptResult KeptResult::of(const NetworkTaskStruct &task, const SourceStamp &file, int rechecks)
{
    KeptResult kept;
    kept.rechecks = rechecks;
    kept.file = file;
    kept.uploadPath = task.uploadPath;
    kept.joinSeconds = task.joinSeconds;
    kept.video.width = task.videoInfo.width;
    kept.video.height = task.videoInfo.height;
    kept.video.durationSeconds = task.videoInfo.durationSeconds;
    // The choice rests on splitState here but on the segment list from then on, so a split task
    // needs at least one segment to come back as split.
    if (task.splitState == 1) {
        for (const SegmentTask &segment : task.segments) {
            SegmentTask part;
            part.subSelfTaskId = segment.subSelfTaskId;
            part.subTaskId = segment.subTaskId;
            part.path = segment.path;
            part.outPath = segment.outPath;
            part.outputSize = segment.outputSize;
            kept.segments << part;
        }
    } else {
        kept.boxTaskId = task.taskId;
        kept.outputSize = task.outputSize;
    }
    return kept;
}

// The row is laid down first and the kept values over it; in the other order the row's values
// would win. The task comes back at progress 100 yet not as done, since its check is still to
// come.
NetworkTaskStruct KeptResult::taskOf(const TaskRecord &row, const SourceStamp &sourceStamp) const
{
    NetworkTaskStruct task = newTaskFromRecord(row);
    task.status = NetworkTaskStruct::StatusDownloading;
    task.sourceStamp = sourceStamp;
    task.uploadPath = uploadPath.isEmpty() ? row.intPath : uploadPath;
    task.rechecks = rechecks;
    task.joinSeconds = joinSeconds;
    task.videoInfo = video;
    // Its result is here: the box serves it no more.
    task.resultLocal = true;
    task.progress = 100;
    if (segments.isEmpty()) {
        task.splitState = 0;
        task.taskId = boxTaskId;
        task.outputSize = outputSize;
        task.compressed = true;
        return task;
    }
    task.splitState = 1;
    // Copied by value: the marks of a finished download go to the task's segments, and the record
    // stays as it was.
    for (SegmentTask segment : segments) {
        segment.status = NetworkTaskStruct::StatusDone;
        segment.progress = 100;
        segment.compressed = true;
        segment.downloadStarted = true;
        task.segments << segment;
    }
    return task;
}

// FinishJournal takes the presence of this object as the sign that an entry awaits its check, so
// one is returned even when the fields are empty.
QJsonObject KeptResult::toJson() const
{
    QJsonObject object{{"rechecks", rechecks}, {"file", stampToJson(file)}, {"uploadPath", uploadPath}};
    if (segments.isEmpty()) {
        object.insert(QStringLiteral("boxTaskId"), boxTaskId);
        object.insert(QStringLiteral("outputSize"), number(outputSize));
    } else {
        QJsonArray parts;
        for (const SegmentTask &segment : segments)
            parts.append(QJsonObject{{"id", segment.subSelfTaskId},
                                     {"boxTaskId", segment.subTaskId},
                                     {"path", segment.path},
                                     {"outPath", segment.outPath},
                                     {"outputSize", number(segment.outputSize)}});
        object.insert(QStringLiteral("segments"), parts);
    }
    if (!joinSeconds.isEmpty()) {
        QJsonArray joins;
        for (double seconds : joinSeconds)
            joins.append(seconds);
        object.insert(QStringLiteral("joinSeconds"), joins);
    }
    // Raw bytes are not valid JSON text, so they go as hex: the bytes 0A FF become "0aff".
    if (!sentContent.isEmpty())
        object.insert(QStringLiteral("sentContent"), QString::fromLatin1(sentContent.toHex()));
    // Without both dimensions nothing of the video is written, its duration included, and all
    // three read back as 0.
    if (video.width > 0 && video.height > 0)
        object.insert(QStringLiteral("video"), QJsonObject{{"width", video.width},
                                                           {"height", video.height},
                                                           {"duration", double(video.durationSeconds)}});
    return object;
}

// Nothing here fails: absent keys leave empty texts, empty lists and zeros. In a record with
// segments boxTaskId thus stays empty, which keptBoxTaskIds skips.
KeptResult KeptResult::fromJson(const QJsonObject &object)
{
    KeptResult kept;
    kept.rechecks = object.value(QLatin1String("rechecks")).toInt();
    kept.file = stampFromJson(object.value(QLatin1String("file")).toObject());
    kept.uploadPath = object.value(QLatin1String("uploadPath")).toString();
    kept.boxTaskId = object.value(QLatin1String("boxTaskId")).toString();
    // An unknown output size is 0, unlike the -1 of an unknown stamp field.
    kept.outputSize = numberOf(object, "outputSize", 0);
    for (const QJsonValue &value : object.value(QLatin1String("segments")).toArray()) {
        const QJsonObject part = value.toObject();
        SegmentTask segment;
        segment.subSelfTaskId = part.value(QLatin1String("id")).toString();
        segment.subTaskId = part.value(QLatin1String("boxTaskId")).toString();
        segment.path = part.value(QLatin1String("path")).toString();
        segment.outPath = part.value(QLatin1String("outPath")).toString();
        segment.outputSize = numberOf(part, "outputSize", 0);
        kept.segments << segment;
    }
    for (const QJsonValue &value : object.value(QLatin1String("joinSeconds")).toArray())
        kept.joinSeconds << value.toDouble();
    kept.sentContent = QByteArray::fromHex(object.value(QLatin1String("sentContent")).toString().toLatin1());
    const QJsonObject video = object.value(QLatin1String("video")).toObject();
    kept.video.width = video.value(QLatin1String("width")).toInt();
    kept.video.height = video.value(QLatin1String("height")).toInt();
    kept.video.durationSeconds = float(video.value(QLatin1String("duration")).toDouble());
    return kept;
}
