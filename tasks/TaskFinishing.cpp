#include "TaskFinishing.h"

#include "AppPaths.h"
#include "FinishJournal.h"
#include "FinishingEvidence.h"
#include "HeldMedia.h"
#include "Logger.h"
#include "MediaStreams.h"
#include "PlatformFiles.h"
#include "RunFolder.h"
#include "ShownMedia.h"
#include "SqlOperate.h"
#include "StagedFiles.h"
#include "TaskNames.h"
#include "TaskRemovals.h"
#include "VideoInfo.h"
#include "ZNProcessManager.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace {

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// "<folder>/<complete base name>" of a path.
QString stemOf(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
}

// Writes what the system still holds of the file to the disk, so that no
// rename puts a name over missing data after a power cut.
void flushFile(const QString &path)
{
    // Only the client's own plain file is opened: never a link's target.
    if (!PlatformFiles::isPlainFile(path)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] flush of %s skipped, not a plain file", utf8(path).constData());
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !PlatformFiles::flushToDisk(file))
        Logger::write(Logger::Debug, "[ZNMainWindow] flush of %s failed", utf8(path).constData());
}

// How often, and after how long a wait, a result whose check could not run
// is checked again: 5 s, doubled for each next try.
const int kRechecks = 5;
const qint64 kFirstRecheckMs = 5000;
std::atomic<qint64> firstRecheckDelayForTests{0};

// What the result lacks of the source that a file of the container holds
// and a remux from the source puts back: all but the sound, which comes
// from the result alone, and but what the film's picture shows (its depth,
// its HDR metadata), which is the box's.
QStringList restorable(const MediaStreams::Content &source, MediaStreams::Content result, const QString &container)
{
    QList<MediaStreams::Stream> streams;
    for (const MediaStreams::Stream &stream : qAsConst(result.streams)) {
        if (stream.type != QLatin1String("audio"))
            streams << stream;
    }
    // The sound's names, though, the remux takes from the source.
    const QList<MediaStreams::Stream> resultAudio = MediaStreams::ofType(result.streams, QStringLiteral("audio"));
    QList<MediaStreams::Stream> audio = MediaStreams::ofType(source.streams, QStringLiteral("audio"));
    for (int i = 0; i < audio.size(); ++i) {
        audio[i].title = i < resultAudio.size() ? resultAudio.at(i).title : QString();
        audio[i].handlerName = i < resultAudio.size() ? resultAudio.at(i).handlerName : QString();
    }
    result.streams = streams + audio;
    return MediaStreams::lackedBy(source, result, container);
}

// Whether the source has anything beside its film's picture and its audio
// that a file of the container can hold (other pictures, subtitles,
// attachments, covers, data tracks, the recording date, the place, the
// title, chapters, the timecode, the names of its tracks, the colour of an
// HDR picture): what a remux takes from it.
bool hasExtrasFor(const MediaStreams::Content &source, const QString &container)
{
    return !restorable(source, MediaStreams::Content(), container).isEmpty();
}

// Puts what the checked MP4 at staged lacks of streamsSource back into it
// (the box keeps only the first picture and the sound): the other pictures,
// the subtitles, the covers, a camera's data tracks, the metadata, the
// chapters, the timecode and the names of the tracks. The
// remux reads a second name of the staged file, made in a run folder of the
// task beside it, and writes in that folder; its checked file then takes
// the staged name in one step. The staged name holds the checked MP4 or
// the remuxed one at every moment, and a kill leaves only the run folder,
// which goes with the task's leftovers. False, with the staged file as it
// was, when any step fails.
bool putSourceBack(const QString &staged, const QString &streamsSource, const QString &key)
{
    const RunFolder run(QFileInfo(staged).absolutePath(), key);
    if (!run.isValid())
        return false;
    const QString input = run.filePath(QStringLiteral("result.mp4"));
    const QString output = run.filePath(QStringLiteral("subtitled.mp4"));
    // A copy where the volume has no hard links.
    if (!PlatformFiles::linkNew(staged, input) && !QFile::copy(staged, input))
        return false;
    if (!ZNProcessManager::getInstance()->convertFormat(input, output, QStringLiteral("mp4"), key, streamsSource))
        return false;
    flushFile(output);
    return RunFolder::placeAt(output, staged);
}

// A result and its source are read as a player shows each within the time
// a join may take (a source of any length).
const int kShownLimitMs = 1800000;

} // namespace

TaskFinishing::Failure::Kind TaskFinishing::heldAgainstSource(const NetworkTaskStruct &task, const QString &path,
                                                              bool lastTry)
{
    const QByteArray id = utf8(task.selfTaskId);
    // A result is held against what it was made from: the source as the
    // attempt took it (stamped), read while the box compressed it most
    // often, whatever became of the file since (a new name or folder, other
    // rights, removed). (A task whose attempt stamped nothing is held
    // against its source as it is.) The two are read side by side.
    const SourceStamp stamp = task.sourceStamp.isSet() ? task.sourceStamp : SourceStamp::of(task.intPath);
    ShownMedia::Facts result;
    std::future<ShownMedia::Read> resultReading = std::async(
        std::launch::async, [&path, &result]() { return ShownMedia::read(path, kShownLimitMs, &result); });
    ShownMedia::Facts source;
    const ShownMedia::Read sourceRead = ShownMedia::readAsStamped(task.intPath, stamp, kShownLimitMs, &source);
    const ShownMedia::Read resultRead = resultReading.get();
    // A check that could not run is no verdict: the result waits for the
    // next one, and after the last it is kept, replacing nothing.
    const auto unanswered = [&](const char *which) {
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the result could not be held against its "
                      "source (ffprobe gave no answer on %s), %s, %s", id.constData(), which,
                      lastTry ? "kept as it is, it replaces nothing" : "kept to be checked again",
                      utf8(task.intPath).constData());
        return lastTry ? Failure::Uncompared : Failure::Unchecked;
    };
    if (sourceRead == ShownMedia::NoAnswer) {
        // Nothing was read of what was sent, and the file is no longer
        // what it was: gone, the result is all there is of it; saved again,
        // nothing tells what the result was made from.
        if (PlatformFiles::isGone(task.intPath)) {
            Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the source went before it was read, the "
                          "result cannot be held against it, kept as it is, it replaces nothing, %s", id.constData(),
                          utf8(task.intPath).constData());
            return Failure::SourceGone;
        }
        if (QFileInfo::exists(task.intPath)
            && ShownMedia::holdsAsSent(task.intPath, stamp, kShownLimitMs) == ShownMedia::NotAsSent) {
            Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the source is not the file compressed, "
                          "the result cannot be held against it, nothing kept, %s", id.constData(),
                          utf8(task.intPath).constData());
            return Failure::SourceChanged;
        }
        return unanswered("the source");
    }
    if (resultRead == ShownMedia::NoAnswer)
        return unanswered("the result");
    const QStringList differences = sourceRead == ShownMedia::Readable && resultRead == ShownMedia::Readable
                                        ? ShownMedia::differences(source, result)
                                        : QStringList{QStringLiteral("no picture shown")};
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, result %d pictures from %lld us to %lld us, "
                  "source %d pictures from %lld us to %lld us%s%s, %s", id.constData(), result.frames,
                  static_cast<long long>(result.firstUs), static_cast<long long>(result.lastUs), source.frames,
                  static_cast<long long>(source.firstUs), static_cast<long long>(source.lastUs),
                  differences.isEmpty() ? "" : ": ", utf8(differences.join(QStringLiteral("; "))).constData(),
                  utf8(task.intPath).constData());
    if (!differences.isEmpty()) {
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the result does not show what its source "
                      "shows, nothing kept, %s", id.constData(), utf8(path).constData());
        return Failure::ShowsOtherwise;
    }
    return Failure::None;
}

QString TaskFinishing::sourceChangedText()
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "The source file changed while it was compressed. Retry the task");
}

QString TaskFinishing::splitSourceGoneText()
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "The source file was moved, renamed or removed while it was compressed. Its "
                                       "compressed parts take their sound from it, so they could not be joined. "
                                       "Compress the file again from where it is now");
}

QString TaskFinishing::showsOtherwiseText()
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "The compressed file does not play as its source does: its picture, its sound "
                                       "or its length differ. It was not kept, and the source file is untouched");
}

QString TaskFinishing::uncomparedText(Failure::Kind kind, const QString &resultPath)
{
    const QString result = QDir::toNativeSeparators(resultPath);
    if (kind == Failure::SourceGone)
        return QCoreApplication::translate("ZNMainWindow",
                                           "The compressed file could not be compared with its source: the source "
                                           "file was moved or removed before it could be read. The compressed file "
                                           "is kept at %1 and replaces nothing")
            .arg(result);
    return QCoreApplication::translate("ZNMainWindow",
                                       "The compressed file could not be compared with its source: %1 gave no answer "
                                       "on them. The compressed file is kept at %2 and replaces nothing, and the "
                                       "source file is untouched")
        .arg(QDir::toNativeSeparators(AppPaths::toolPath(QStringLiteral("ffprobe"))), result);
}

QString TaskFinishing::clockText(qint64 us)
{
    const qint64 seconds = qMax<qint64>(0, us) / 1000000;
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours > 0 ? QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10,
                                                                                    QLatin1Char('0'))
                                                         : QString::number(seconds / 60))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}

QString TaskFinishing::damagedText(const Failure &failure, const QString &resultPath)
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "The source file is damaged: it says it is %1 long, but the file holds only "
                                       "its first %2, as an interrupted copy or download leaves a file. The compressed "
                                       "file holds what plays and is saved as %3. The source file is kept as it is")
        .arg(clockText(failure.declaredUs), clockText(failure.playsUs), QDir::toNativeSeparators(resultPath));
}

QString TaskFinishing::failureText(Failure::Kind kind)
{
    switch (kind) {
    case Failure::SourceChanged:
        return sourceChangedText();
    case Failure::ShowsOtherwise:
        return showsOtherwiseText();
    case Failure::None:
    case Failure::Refused:
    case Failure::RowNotWritten:
    case Failure::Unchecked:
    case Failure::Uncompared:
    case Failure::SourceGone:
        break;
    }
    return QString();
}

QString TaskFinishing::stagingPath(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral("_kvtmp.mp4");
}

QString TaskFinishing::remuxStagingPath(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral("_kvtmp.") + QFileInfo(outPath).suffix();
}

QString TaskFinishing::mp4Path(const QString &outPath)
{
    return stemOf(outPath) + QStringLiteral(".mp4");
}

QString TaskFinishing::stagingNameTaken(const NetworkTaskStruct &task)
{
    const QString name = stagingPath(task.outPath);
    const QFileInfo there(name);
    if ((there.exists() || there.isSymLink()) && !StagedFiles::removeIfMade(name))
        return name;
    return QString();
}

QString TaskFinishing::stagingNameTakenText(const QString &path)
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "%1 holds a file the program did not make, and the result is written under "
                                       "that name first. The file is kept: move it away, then retry the task")
        .arg(QDir::toNativeSeparators(path));
}

TaskFinishing::Check TaskFinishing::checkResult(const QString &path, qint64 expectedSize, const QString &uploaded)
{
    // Only a plain file at the name itself: a link planted there is none of
    // the client's results, whatever it points at.
    const QFileInfo info(path);
    if (!PlatformFiles::isPlainFile(path) || info.size() <= 0)
        return Missing;
    const bool sized = expectedSize > 0 || (expectedSize == 0 && uploaded.isEmpty());
    if (sized && info.size() != expectedSize)
        return SizeMismatch;
    VideoInfo video;
    if (!ZNUtil::getVideoInfo(path, video))
        return NoAnswer;
    if (video.width <= 0 || video.height <= 0 || !(video.durationSeconds > 0))
        return NotVideo;
    if (expectedSize == 0 && !uploaded.isEmpty()) {
        // The box gave no size: the result must last as long as what was sent.
        double sent = 0.0;
        if (!ZNUtil::GetVideoDuration(uploaded, sent))
            return NoAnswer;
        if (!(sent > 0.0) || !ZNUtil::sameDuration(sent, video.durationSeconds))
            return SizeMismatch;
    }
    return Sound;
}

QString TaskFinishing::checkText(Check check)
{
    switch (check) {
    case Missing:
        return QCoreApplication::translate("ZNMainWindow", "Download failed");
    case SizeMismatch:
        return QCoreApplication::translate("ZNMainWindow", "The compressed file was not received completely");
    case NotVideo:
        return QCoreApplication::translate("ZNMainWindow", "The compressed file is not a readable video");
    case NoAnswer:
        return QCoreApplication::translate("ZNMainWindow", "The compressed file could not be checked");
    case Sound:
        break;
    }
    return QString();
}

qint64 TaskFinishing::recheckDelayMs(int rechecks)
{
    if (rechecks < 0 || rechecks >= kRechecks)
        return -1;
    const qint64 shortened = firstRecheckDelayForTests.load();
    return (shortened > 0 ? shortened : kFirstRecheckMs) << rechecks;
}

void TaskFinishing::setFirstRecheckDelayForTests(qint64 firstMs)
{
    firstRecheckDelayForTests.store(firstMs);
}

bool TaskFinishing::recordKept(const NetworkTaskStruct &task, int rechecks)
{
    const QByteArray id = utf8(task.selfTaskId);
    const QString staged = stagingPath(task.outPath);
    // On the disk before its record: a power cut leaves no record of a
    // file whose data is lost.
    flushFile(staged);
    SourceStamp file;
    if (!StagedFiles::stillMade(staged, &file)) {
        const QFileInfo there(staged);
        Logger::write(there.exists() || there.isSymLink() ? Logger::Error : Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, no result of the task's own kept at %s, nothing recorded",
                      id.constData(), utf8(staged).constData());
        return false;
    }
    FinishJournal::Entry entry;
    entry.selfTaskId = task.selfTaskId;
    entry.database = SqlOperate::getInstance()->databasePath();
    entry.staged = staged;
    entry.result = task.outPath;
    entry.size = file.size;
    entry.sourceStamp = task.sourceStamp;
    entry.awaitingCheck = true;
    entry.kept = KeptResult::of(task, file, rechecks);
    entry.kept.sentContent = ShownMedia::sentContent(task.sourceStamp);
    int error = 0;
    if (FinishJournal::record(entry, &error))
        return true;
    Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the result kept for its next check could not be "
                  "recorded (%d): it waits in this run only, %s", id.constData(), error, utf8(staged).constData());
    return false;
}

void TaskFinishing::forgetKept(const QString &selfTaskId)
{
    FinishJournal::forgetKept(selfTaskId);
}

QString TaskFinishing::uncheckedText()
{
    return QCoreApplication::translate("ZNMainWindow",
                                       "The compressed file could not be checked: %1 gave no answer on it (it is "
                                       "missing, could not start, crashed, ran past its time limit or ran out of "
                                       "resources), also when tried again over several minutes. The source file is "
                                       "untouched. Make sure the tool works, then retry the task")
        .arg(QDir::toNativeSeparators(AppPaths::toolPath(QStringLiteral("ffprobe"))));
}

qint64 TaskFinishing::recheckClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float TaskFinishing::compressRatio(const QString &source, const QString &result)
{
    const QFileInfo in(source);
    const QFileInfo out(result);
    if (!in.isFile() || !out.isFile() || in.size() <= 0 || out.size() <= 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(in.size()) / static_cast<double>(out.size()));
}

QString TaskFinishing::replacementName(const QString &source, const QString &result)
{
    const QFileInfo in(source);
    const QString suffix = QFileInfo(result).suffix();
    if (in.suffix() == suffix)
        return source;
    return in.absolutePath() + QLatin1Char('/') + in.completeBaseName() + QLatin1Char('.') + suffix;
}

TaskFinishing::Replacement TaskFinishing::replaceSource(const QString &source, const QString &result,
                                                        QString *placedAt)
{
    *placedAt = result;
    const QString target = replacementName(source, result);
    if (target == source) {
        // One step: the source's name holds the old file or the new one.
        if (!PlatformFiles::renameReplacing(result, source)) {
            Logger::write(Logger::Debug, "[ZNMainWindow] replace source failed, %s -> %s", utf8(result).constData(),
                          utf8(source).constData());
            return NotReplaced;
        }
        *placedAt = source;
        return SourceReplaced;
    }
    // Another file may hold the new name: both it and the source stay.
    if (QFileInfo::exists(target)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source skipped, %s exists; result kept at %s, source %s",
                      utf8(target).constData(), utf8(result).constData(), utf8(source).constData());
        return NameTaken;
    }
    if (!PlatformFiles::renameNoReplace(result, target)) {
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source failed, %s -> %s", utf8(result).constData(),
                      utf8(target).constData());
        return NotReplaced;
    }
    *placedAt = target;
    // The source goes only once the result holds its new name.
    if (!QFile::remove(source))
        Logger::write(Logger::Debug, "[ZNMainWindow] replace source: %s could not be removed, result at %s",
                      utf8(source).constData(), utf8(target).constData());
    return ResultMoved;
}

QString TaskFinishing::freeResultName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = stemOf(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = stem + QLatin1Char('_') + QString::number(n) + suffix;
        const QFileInfo taken(candidate);
        if (!taken.exists() && !taken.isSymLink())
            return candidate;
    }
}

namespace {

const QLatin1String StagingMark("_kvtmp");

bool isStagingName(const QString &path)
{
    return QFileInfo(path).completeBaseName().contains(StagingMark);
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, PlatformFiles::pathCase) == 0;
}

// Two names of one database file (a working folder reached through a link
// names it otherwise).
bool sameDatabase(const QString &recorded, const QString &current)
{
    if (samePath(recorded, current))
        return true;
    const QString a = QFileInfo(recorded).canonicalFilePath();
    return !a.isEmpty() && samePath(a, QFileInfo(current).canonicalFilePath());
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Removes the staged file of an intent that is not carried out: only a plain
// file under a staging name, and of the recorded size when asked.
void removeStaged(const FinishJournal::Entry &entry, bool sizeMustMatch)
{
    if (!isStagingName(entry.staged) || !PlatformFiles::isPlainFile(entry.staged))
        return;
    if (sizeMustMatch && QFileInfo(entry.staged).size() != entry.size)
        return;
    QFile::remove(entry.staged);
}

// The result names of the output path an intent was made for, from its
// staging name "<stem>_kvtmp.<suffix>": "<stem>.<suffix>" and the free
// "<stem>_<n>.<suffix>" forms. False for a staging name of no other form.
bool resultFamily(const QString &stagedPath, QRegularExpression *family)
{
    const QFileInfo staged(stagedPath);
    const QString base = staged.completeBaseName();
    if (stagedPath.isEmpty() || !base.endsWith(StagingMark) || base.size() == StagingMark.size())
        return false;
    const QString stem = staged.absolutePath() + QLatin1Char('/') + base.left(base.size() - StagingMark.size());
    family->setPattern(QStringLiteral("\\A%1(_\\d+)*\\.[^./\\\\]+\\z").arg(QRegularExpression::escape(stem)));
    if (PlatformFiles::pathCase == Qt::CaseInsensitive)
        family->setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    return true;
}

bool isResultNameOf(const FinishJournal::Entry &entry, const QString &path)
{
    QRegularExpression family;
    return resultFamily(entry.staged, &family) && family.match(path).hasMatch();
}

// The result of an intent whose task's row has gone goes like a partial
// result: only a plain file (never a link) of the recorded size under one
// of the intent's own result names (where it is now, else its final name),
// and never once it holds the source's name or replaces the source.
void removeResultOfGoneTask(const FinishJournal::Entry &entry, const QString &at)
{
    const QString path = at.isEmpty() ? entry.result : at;
    if (path.isEmpty() || samePath(path, entry.source) || samePath(path, entry.target)
        || !isResultNameOf(entry, path) || !PlatformFiles::isPlainFile(path) || QFileInfo(path).size() != entry.size)
        return;
    if (QFile::remove(path))
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task deleted, its result %s removed",
                      utf8(entry.selfTaskId).constData(), utf8(path).constData());
}

// A file at an earlier run's intent's own result name found to be no sound
// result (cut short, or damaged on the disk) goes, so that the row leads to
// no result and its source is taken again: never a finished row's result,
// the source or its replacement name, nor anything but a plain file.
void removeDamaged(const FinishJournal::Entry &entry, const TaskRecord &row, const QString &path)
{
    const QString source = entry.source.isEmpty() ? row.intPath : entry.source;
    if (path.isEmpty() || !entry.earlierRun || row.status == 1 || !samePath(path, entry.result)
        || !isResultNameOf(entry, path) || samePath(path, source) || samePath(path, entry.target)
        || !PlatformFiles::isPlainFile(path))
        return;
    const bool removed = QFile::remove(path);
    Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, damaged result %s %s",
                  utf8(entry.selfTaskId).constData(), utf8(path).constData(),
                  removed ? "removed" : "could not be removed");
}

// The intents waiting for their row, and the lock of one run of
// completePending at a time. Never destroyed: a job may still end while the
// process goes down.
struct Pending
{
    std::mutex mutex;
    QList<FinishJournal::Entry> entries;
    std::mutex runMutex;
};

Pending &pending()
{
    static Pending *const instance = new Pending;
    return *instance;
}

void keepPending(const FinishJournal::Entry &entry)
{
    std::lock_guard<std::mutex> lock(pending().mutex);
    for (FinishJournal::Entry &e : pending().entries) {
        if (e.selfTaskId == entry.selfTaskId) {
            e = entry;
            return;
        }
    }
    pending().entries.append(entry);
}

void dropPending(const QString &selfTaskId)
{
    std::lock_guard<std::mutex> lock(pending().mutex);
    for (int i = pending().entries.size() - 1; i >= 0; --i) {
        if (pending().entries.at(i).selfTaskId == selfTaskId)
            pending().entries.removeAt(i);
    }
}

} // namespace

QStringList TaskFinishing::pendingIds()
{
    std::lock_guard<std::mutex> lock(pending().mutex);
    QStringList ids;
    for (const FinishJournal::Entry &e : qAsConst(pending().entries))
        ids << e.selfTaskId;
    return ids;
}

bool TaskFinishing::isPending(const QString &selfTaskId)
{
    return pendingIds().contains(selfTaskId);
}

bool TaskFinishing::pendingEntry(const QString &selfTaskId, FinishJournal::Entry *entry)
{
    std::lock_guard<std::mutex> lock(pending().mutex);
    for (const FinishJournal::Entry &e : qAsConst(pending().entries)) {
        if (e.selfTaskId == selfTaskId) {
            *entry = e;
            return true;
        }
    }
    return false;
}

QStringList TaskFinishing::completePending(int *left)
{
    std::lock_guard<std::mutex> run(pending().runMutex);
    QList<FinishJournal::Entry> entries;
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        entries = pending().entries;
    }
    QStringList done;
    for (const FinishJournal::Entry &entry : qAsConst(entries)) {
        QString at;
        const Outcome outcome = complete(entry, &at);
        // The database is still held, or full: the others would wait for
        // it in vain.
        if (outcome == RowNotWritten || outcome == RowUnreadable)
            break;
        // Its check could not run: it waits for a later try.
        if (outcome == Unchecked)
            continue;
        if (outcome == RowGone) {
            removeStaged(entry, true);
            removeResultOfGoneTask(entry, at);
        } else if (outcome == ResultMissing) {
            removeStaged(entry, false);
        }
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, waiting finishing %s, %s",
                      utf8(entry.selfTaskId).constData(), outcome == Completed ? "completed" : "dropped",
                      utf8(at).constData());
        dropPending(entry.selfTaskId);
        done << entry.selfTaskId;
    }
    FinishJournal::forget(done);
    if (left)
        *left = pendingIds().size();
    return done;
}

bool TaskFinishing::namesFollowRow(const FinishJournal::Entry &entry, const TaskRecord &row)
{
    // The result names of the output path the intent was made for.
    QRegularExpression family;
    if (!resultFamily(entry.staged, &family) || !family.match(entry.result).hasMatch())
        return false;
    if (!entry.target.isEmpty()
        && (!samePath(entry.source, row.intPath)
            || !samePath(entry.target, replacementName(row.intPath, entry.result))))
        return false;
    // The row names that output path, or already the result or its
    // replacement (complete() rewrites it before the source is touched).
    return family.match(row.outPath).hasMatch() || (!entry.target.isEmpty() && samePath(row.outPath, entry.target));
}

bool TaskFinishing::ownNamesWithoutRow(const FinishJournal::Entry &entry, const WorkFolders &folders)
{
    QRegularExpression family;
    return TaskNames::isTaskId(entry.selfTaskId) && TaskNames::isPlainPath(entry.staged)
           && TaskNames::isPlainPath(entry.result) && TaskNames::isStagingName(entry.staged)
           && TaskNames::isResultName(entry.result) && resultFamily(entry.staged, &family)
           && family.match(QDir::cleanPath(entry.result)).hasMatch() && folders.holds(entry.staged)
           && PlatformFiles::isLinkFree(entry.staged) && PlatformFiles::isLinkFree(entry.result);
}

TaskFinishing::Outcome TaskFinishing::complete(const FinishJournal::Entry &entry, QString *resultPath,
                                               QString *fullFolder)
{
    const QString id = entry.selfTaskId;
    // The user deleted the task: it never finishes, also while its row
    // still waits to go (the database is held).
    const auto deleted = [&id]() {
        if (!TaskRemovals::deletes(id))
            return false;
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task deleted, result not kept",
                      utf8(id).constData());
        return true;
    };
    if (deleted())
        return RowGone;
    SqlOperate *db = SqlOperate::getInstance();
    TaskRecord row;
    const SqlOperate::Read read = db->selectTaskById(id, row);
    if (read == SqlOperate::ReadFailed) {
        // Not known to be gone: nothing is touched.
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, row could not be read, finishing waits, %s",
                      utf8(id).constData(), utf8(entry.result).constData());
        return RowUnreadable;
    }
    if (read != SqlOperate::Found || row.selfTaskId != id) {
        // The task was deleted before its result was claimed: nothing of it
        // is kept.
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, no row, result not kept, %s",
                      utf8(id).constData(), utf8(entry.staged).constData());
        return RowGone;
    }
    if (!namesFollowRow(entry, row)) {
        Logger::write(Logger::Error,
                      "[ZNMainWindow] [CompressTask] %s, finishing record names files its row does not lead to "
                      "(%s, %s, %s, %s), nothing touched",
                      utf8(id).constData(), utf8(entry.staged).constData(), utf8(entry.result).constData(),
                      utf8(entry.target).constData(), utf8(entry.source).constData());
        return Foreign;
    }

    // What the intent stands for now: where its result is, and whether it
    // is still the task's (checked when an earlier run listed it).
    const FinishingEvidence evidence = FinishingEvidence::weigh(entry, row);
    const auto said = [&](const char *outcome) {
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, %s: %s, %s, source %s", utf8(id).constData(),
                      utf8(evidence.reason()).constData(), utf8(evidence.path()).constData(), outcome,
                      utf8(entry.source.isEmpty() ? row.intPath : entry.source).constData());
    };
    QString at;
    switch (evidence.finding()) {
    case FinishingEvidence::Unchecked:
        said("result, record and source kept as they are, tried again later");
        return Unchecked;
    case FinishingEvidence::NotTaken:
        said("not taken");
        removeDamaged(entry, row, evidence.damaged());
        return NotTaken;
    case FinishingEvidence::Missing:
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, %s, result of %lld bytes not found, %s",
                      utf8(id).constData(), utf8(evidence.reason()).constData(), static_cast<long long>(entry.size),
                      utf8(entry.result).constData());
        return ResultMissing;
    case FinishingEvidence::Staged: {
        QString finalPath = entry.result;
        const QFileInfo taken(finalPath);
        if (taken.exists() || taken.isSymLink())
            finalPath = freeResultName(finalPath);
        if (PlatformFiles::renameNoReplace(entry.staged, finalPath)) {
            at = finalPath;
        } else {
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, rename %s -> %s fail",
                          utf8(id).constData(), utf8(entry.staged).constData(), utf8(finalPath).constData());
            return ResultMissing;
        }
        break;
    }
    case FinishingEvidence::InPlace:
        at = evidence.path();
        break;
    }
    if (resultPath)
        *resultPath = at;
    const float ratio = evidence.ratio();

    // The row says where the result is and that the task finished before
    // the source is touched; a write that fails stops here, and the intent
    // stays for the next start. A write that no row takes finds the task
    // deleted meanwhile.
    Outcome stopped = RowNotWritten;
    const auto written = [&](SqlOperate::Write write, const char *what) {
        if (write == SqlOperate::Written)
            return true;
        if (write == SqlOperate::RowGone) {
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, row gone before its %s was written, "
                          "result at %s", utf8(id).constData(), what, utf8(at).constData());
            stopped = RowGone;
            return false;
        }
        if (write == SqlOperate::DiskFull && fullFolder)
            *fullFolder = folderOf(db->databasePath());
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, %s could not be written%s, result at %s",
                      utf8(id).constData(), what, write == SqlOperate::DiskFull ? " (disk full)" : "",
                      utf8(at).constData());
        stopped = RowNotWritten;
        return false;
    };
    if (row.outPath != at && !written(db->updateTaskOutPath(id, at), "outPath"))
        return stopped;
    if (row.status != 1 && !written(db->updateTaskStatus(id, 1, now(), ratio), "finished status"))
        return stopped;
    // Deleted while its row was written: the source stays, the result goes.
    if (deleted())
        return RowGone;

    if (!entry.target.isEmpty()) {
        // Only the very file that was compressed is removed or replaced.
        const bool sourceIsCompressed = entry.sourceStamp.matches(entry.source);
        if (at == entry.target) {
            // The result holds the new name; the source goes only now.
            if (entry.target != entry.source && QFileInfo::exists(entry.source)) {
                if (sourceIsCompressed) {
                    if (!QFile::remove(entry.source))
                        Logger::write(Logger::Debug,
                                      "[ZNMainWindow] replace source: %s could not be removed, result at %s",
                                      utf8(entry.source).constData(), utf8(at).constData());
                } else {
                    // Saved again meanwhile: both stay, and the result goes
                    // back to a result's name, so that neither file is
                    // taken for the other.
                    QString back = entry.result;
                    const QFileInfo taken(back);
                    if (taken.exists() || taken.isSymLink())
                        back = freeResultName(back);
                    Logger::write(Logger::Debug,
                                  "[ZNMainWindow] [CompressTask] %s, source is not the file compressed (saved "
                                  "again), kept, result back to %s, %s",
                                  utf8(id).constData(), utf8(back).constData(), utf8(entry.source).constData());
                    if (PlatformFiles::renameNoReplace(at, back)) {
                        at = back;
                        if (resultPath)
                            *resultPath = at;
                        if (!written(db->updateTaskOutPath(id, at), "outPath"))
                            return stopped;
                    }
                }
            }
        } else if (!sourceIsCompressed) {
            Logger::write(Logger::Debug,
                          "[ZNMainWindow] [CompressTask] %s, source is not the file compressed (saved again or "
                          "gone), kept, result at %s, %s",
                          utf8(id).constData(), utf8(at).constData(), utf8(entry.source).constData());
        } else {
            QString placed;
            if (replaceSource(entry.source, at, &placed) != NameTaken && placed != at) {
                at = placed;
                if (resultPath)
                    *resultPath = at;
                if (!written(db->updateTaskOutPath(id, placed), "outPath"))
                    return stopped;
            }
        }
    }
    return Completed;
}

namespace {

enum class Resume {
    Resumed, // its task goes on
    Waits,   // stays listed for a later start
    Dropped, // its record goes
};

// A result an earlier run kept for its next check: its task goes on while
// its row waits for it and its file is the one kept.
Resume resumeKept(const FinishJournal::Entry &entry, const WorkFolders &folders, NetworkTaskStruct *task)
{
    const QByteArray id = utf8(entry.selfTaskId);
    const auto said = [&](const char *what) {
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, result kept for its check by an earlier run "
                      "%s, %s", id.constData(), what, utf8(entry.staged).constData());
    };
    // Only the very file kept goes with a task that has ended.
    const auto removeKept = [&]() {
        if (TaskNames::isStagingName(entry.staged) && PlatformFiles::isPlainFile(entry.staged)
            && entry.kept.file.sameContent(entry.staged) && QFile::remove(entry.staged))
            said("removed");
    };
    TaskRecord row;
    const SqlOperate::Read read = TaskRemovals::deletes(entry.selfTaskId)
                                      ? SqlOperate::NotFound
                                      : SqlOperate::getInstance()->selectTaskById(entry.selfTaskId, row);
    if (read == SqlOperate::ReadFailed) {
        said("kept: its row could not be read");
        return Resume::Waits;
    }
    if (read != SqlOperate::Found || row.selfTaskId != entry.selfTaskId) {
        if (TaskFinishing::ownNamesWithoutRow(entry, folders))
            removeKept();
        said("dropped: its task was deleted");
        return Resume::Dropped;
    }
    if (row.status == 1) {
        removeKept();
        said("dropped: its task has finished");
        return Resume::Dropped;
    }
    if (!TaskFinishing::namesFollowRow(entry, row)) {
        said("dropped: it names files its row does not lead to, nothing touched");
        return Resume::Dropped;
    }
    if (!PlatformFiles::isPlainFile(entry.staged) || !entry.kept.file.sameContent(entry.staged)) {
        const QFileInfo there(entry.staged);
        if (PlatformFiles::isGone(entry.staged)) {
            said("gone: its task is compressed again on a retry");
            return Resume::Dropped;
        }
        if (there.exists() || there.isSymLink()) {
            said("dropped: its name holds another file");
            return Resume::Dropped;
        }
        said("kept: its file could not be looked at");
        return Resume::Waits;
    }
    // The attempt's own file again: a deletion or a stop removes it, the
    // check takes it.
    if (!StagedFiles::made(entry.staged, entry.kept.file.identity)) {
        said("kept: its file could not be taken up");
        return Resume::Waits;
    }
    *task = entry.kept.taskOf(row, entry.sourceStamp);
    task->rechecks = qMax(task->rechecks, 1);
    // The wait that was under way, from now; after the last one the check
    // that follows keeps it as it is.
    const qint64 wait = qMax<qint64>(TaskFinishing::recheckDelayMs(task->rechecks - 1), 1);
    task->recheckAt = TaskFinishing::recheckClockMs() + wait;
    ShownMedia::rememberSent(entry.sourceStamp, entry.kept.sentContent);
    Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, result kept for its check by an earlier run "
                  "checked again in %lld ms, %s", id.constData(), static_cast<long long>(wait),
                  utf8(entry.staged).constData());
    return Resume::Resumed;
}

} // namespace

void TaskFinishing::recoverUnfinished(const WorkFolders &folders, QList<NetworkTaskStruct> *resumed)
{
    const QList<FinishJournal::Entry> entries = FinishJournal::readLeftover();
    if (entries.isEmpty())
        return;
    SqlOperate *db = SqlOperate::getInstance();
    if (!db->isUsable()) {
        // "Could not read" is not "is not there": every intent and its files
        // wait for a start that can read the rows.
        Logger::write(Logger::Error, "[ZNMainWindow] %d finishing records kept: the task database cannot be used",
                      entries.size());
        return;
    }
    const QString database = db->databasePath();
    QStringList done;
    for (const FinishJournal::Entry &entry : entries) {
        const QByteArray id = utf8(entry.selfTaskId);
        if (!entry.database.isEmpty() && !sameDatabase(entry.database, database)) {
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, finishing of an earlier run kept: "
                          "its task database is %s", id.constData(), utf8(entry.database).constData());
            continue;
        }
        if (entry.awaitingCheck) {
            // Its task goes on (or waits for a start that takes it up).
            NetworkTaskStruct task;
            const Resume resume = resumed ? resumeKept(entry, folders, &task) : Resume::Waits;
            if (resume == Resume::Resumed)
                *resumed << task;
            else if (resume == Resume::Dropped)
                done << entry.selfTaskId;
            continue;
        }
        QString at;
        const Outcome outcome = complete(entry, &at);
        const char *said = "kept";
        switch (outcome) {
        case Completed:
            said = "completed";
            done << entry.selfTaskId;
            break;
        case RowGone:
            // A record of an earlier version does not say which database it
            // belongs to: without its row here, it waits.
            if (entry.database.isEmpty())
                break;
            if (ownNamesWithoutRow(entry, folders)) {
                said = "undone";
                removeStaged(entry, true);
                removeResultOfGoneTask(entry, at);
            } else {
                // Nothing but its row would show the names to be the task's.
                said = "dropped (it names no staged result of the client's), nothing removed";
            }
            done << entry.selfTaskId;
            break;
        case ResultMissing:
            // A staged result that could not be put in place serves nothing now.
            said = "undone";
            removeStaged(entry, false);
            done << entry.selfTaskId;
            break;
        case Foreign:
            said = "dropped";
            done << entry.selfTaskId;
            break;
        case NotTaken:
            // Its source stays as it is and may be compressed again.
            said = "dropped (its result is not taken)";
            removeStaged(entry, false);
            done << entry.selfTaskId;
            break;
        case RowNotWritten:
        case RowUnreadable:
        case Unchecked:
            // Done in this run once the row takes it (or its result could be
            // checked), or at a later start.
            keepPending(entry);
            break;
        }
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, finishing of an earlier run %s, %s",
                      id.constData(), said, utf8(at).constData());
    }
    // One rewrite of the record for all of them.
    FinishJournal::forget(done);
}

namespace {

// One finishing, from the checked MP4 a download or a join staged to the
// result in place.
struct Finishing
{
    Finishing(const NetworkTaskStruct &task, const QString &staged)
        : task(task)
        , id(utf8(task.selfTaskId))
        , staged(staged)
        , ready(staged)
        , finalPath(task.outPath)
    {
    }
    const NetworkTaskStruct &task;
    const QByteArray id;
    const QString staged; // the checked MP4, the finishing's own
    QString ready;        // the result in its final container: staged, or its remux
    QString finalPath;    // where the result is to go
    // The source's streams, tags and chapters, read while it is still the
    // file the attempt took; the result's, as far as they are known.
    MediaStreams::Content source;
    MediaStreams::Probe sourceRead = MediaStreams::NoAnswer;
    MediaStreams::Content result;
    MediaStreams::Probe resultRead = MediaStreams::NoAnswer;
    bool resultKnown = false;
    bool sourceTaken = false;   // a run took anything from the source
    bool carriesSource = false; // it holds all of its source: it may replace it
    // What the source holds against what it declares (read with its
    // streams): a source cut short is never replaced.
    HeldMedia::Verdict sourceHeld = HeldMedia::Unknown;
    HeldMedia::Facts held;
    bool compared = true;       // held against its source (else it replaces nothing)

    // What this finishing made: the result, and the staged MP4 it came from.
    void removeMade() const
    {
        QFile::remove(ready);
        if (ready != staged)
            QFile::remove(staged);
    }
};

// The source's streams and, beside them, an MP4 result's own: what the
// result must carry, and where what a box drops is taken back from.
void readStreams(Finishing &f)
{
    const bool mp4 = f.task.output_format.toLower() == QLatin1String("mp4");
    std::future<QPair<MediaStreams::Probe, MediaStreams::Content>> stagedStreams;
    if (mp4) {
        const QString staged = f.staged;
        stagedStreams = std::async(std::launch::async, [staged]() {
            MediaStreams::Content content;
            const MediaStreams::Probe probe = MediaStreams::probe(staged, &content);
            return qMakePair(probe, content);
        });
    }
    // Only what was sent: a file written in place since, its time put back,
    // is read as it is now and held against the read made as it was sent.
    f.sourceRead = ShownMedia::holdsAsSent(f.task.intPath, f.task.sourceStamp, kShownLimitMs) == ShownMedia::AsSent
                       ? MediaStreams::probe(f.task.intPath, &f.source)
                       : MediaStreams::NoAnswer;
    // Its index against its size, from its movie box alone: a source cut
    // short holds less than it declares.
    if (f.sourceRead == MediaStreams::Read) {
        f.sourceHeld = HeldMedia::of(f.task.intPath, &f.held);
        if (!f.task.sourceStamp.sameContent(f.task.intPath))
            f.sourceHeld = HeldMedia::Unread;
    }
    if (mp4 && f.sourceRead == MediaStreams::Read) {
        // An MP4 that nothing is put back into is judged by this look.
        const auto stagedRead = stagedStreams.get();
        f.resultRead = stagedRead.first;
        f.result = stagedRead.second;
        f.resultKnown = f.resultRead != MediaStreams::NoAnswer;
    }
}

// Puts the result into the container asked for, taking from the source
// whatever that container holds beside the picture and the sound (an MP4
// only when it lacks any of it). A remux that fails leaves the checked MP4
// the result under its ".mp4" name. False (SourceChanged) when the source
// was saved again while a run took from it.
bool remux(Finishing &f, TaskFinishing::Failure *failed)
{
    const NetworkTaskStruct &task = f.task;
    const QString requested = task.output_format;
    if (requested.toLower() != QLatin1String("mp4")) {
        // The remux too is written under a name of its own: only the claim
        // puts a result under the final name. The checked MP4 stays until
        // the result is held against its source: a check that cannot run
        // yet is made again on it.
        const QString streamsSource =
            f.sourceRead == MediaStreams::Read && hasExtrasFor(f.source, requested) ? task.intPath : QString();
        const QString remuxed = TaskFinishing::remuxStagingPath(task.outPath);
        f.sourceTaken = !streamsSource.isEmpty();
        if (ZNProcessManager::getInstance()->convertFormat(f.staged, remuxed, requested, task.selfTaskId,
                                                           streamsSource, task.joinSeconds)) {
            f.ready = remuxed;
        } else {
            f.finalPath = TaskFinishing::mp4Path(task.outPath);
            failed->containerRefused = requested;
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, convertFormat %s fail, result kept as %s",
                          f.id.constData(), utf8(requested).constData(), utf8(f.finalPath).constData());
        }
    } else if (f.resultKnown) {
        // Most MP4 results lack nothing that MP4 holds, and take no run more.
        const QStringList missing = restorable(f.source, f.result, requested);
        if (!missing.isEmpty()) {
            f.sourceTaken = true;
            if (putSourceBack(f.staged, task.intPath, task.selfTaskId)) {
                // The staged name holds a file of the finishing's own now.
                StagedFiles::made(f.staged);
                f.resultKnown = false;
            } else {
                Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, %s of the source not added, "
                              "result kept as it is, %s", f.id.constData(),
                              utf8(missing.join(QStringLiteral("; "))).constData(), utf8(task.intPath).constData());
            }
        }
    }
    if (f.sourceTaken && ShownMedia::holdsAsSent(task.intPath, task.sourceStamp, kShownLimitMs) != ShownMedia::AsSent) {
        // Saved again while the remux read it: the result's picture and
        // sound may be of one version, its subtitles and tags of another.
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the source changed while its streams were "
                      "taken, nothing kept, %s", f.id.constData(), utf8(task.intPath).constData());
        f.removeMade();
        failed->kind = TaskFinishing::Failure::SourceChanged;
        return false;
    }
    return true;
}

// The result against its source as a player shows each, both read from the
// files themselves: whatever made it, its picture must begin and end where
// the source's does against the sound, with as many pictures, and show
// nothing its source hides. A result refused is no result of the task:
// nothing of it is kept. One whose check could not run yet stays staged
// for the next check (its remux goes: it is made again); one that can be
// checked no more is kept, and replaces nothing.
bool hold(Finishing &f, const std::function<TaskFinishing::Failure::Kind(const QString &)> &held,
          TaskFinishing::Failure *failed)
{
    using Failure = TaskFinishing::Failure;
    const Failure::Kind shown = held ? held(f.ready) : Failure::None;
    switch (shown) {
    case Failure::None:
        break;
    case Failure::Uncompared:
    case Failure::SourceGone:
        f.compared = false;
        failed->uncompared = shown;
        break;
    case Failure::Unchecked:
        if (f.ready != f.staged)
            QFile::remove(f.ready);
        failed->kind = shown;
        return false;
    default:
        f.removeMade();
        failed->kind = shown;
        return false;
    }
    if (f.ready != f.staged)
        QFile::remove(f.staged);
    flushFile(f.ready);
    return true;
}

// A result replaces its source only when it carries all of it: every
// picture (each with as many bits a sample and its HDR transfer and
// metadata), every audio and subtitle stream, attachment and cover, the
// recording date, the place, the title, the chapters and the timecode (and
// the names of the tracks, where the result keeps names). Whatever container the result ended in (an
// MP4 when the remux failed), what the source holds counts: a stream the
// container asked for cannot hold is lacked all the same. Nor does a
// result replace a source cut short (all it can hold is what plays of it),
// or one whose index could not be read against its size.
void compare(Finishing &f, TaskFinishing::Failure *failed)
{
    const NetworkTaskStruct &task = f.task;
    if (f.sourceRead == MediaStreams::NoAnswer) {
        if (task.sourceStamp.matches(task.intPath))
            Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the streams of the source could not be "
                          "read (ffprobe gave no answer): the result is not compared and replaces no source, %s",
                          f.id.constData(), utf8(task.intPath).constData());
        return;
    }
    // A source cut short: the result holds what plays of it, and the rest
    // is in no file but the source's other copies, if any.
    if (f.sourceHeld == HeldMedia::CutShort) {
        failed->declaredUs = f.held.declaredUs;
        failed->playsUs = f.held.playsUs;
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the source is cut short: it declares %lld us, "
                      "holds %lld us, it replaces no source, %s", f.id.constData(),
                      static_cast<long long>(f.held.declaredUs), static_cast<long long>(f.held.playsUs),
                      utf8(task.intPath).constData());
    } else if (f.sourceHeld == HeldMedia::Unread) {
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the index of the source could not be read "
                      "against its size: it replaces no source, %s", f.id.constData(), utf8(task.intPath).constData());
    }
    if (!f.resultKnown)
        f.resultRead = MediaStreams::probe(f.ready, &f.result);
    if (f.resultRead == MediaStreams::NoAnswer) {
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the streams of the result could not be read "
                      "(ffprobe gave no answer): not compared, it replaces no source, %s",
                      f.id.constData(), utf8(task.intPath).constData());
        return;
    }
    failed->lackedStreams = MediaStreams::lackedBy(f.source, f.result);
    f.carriesSource = failed->lackedStreams.isEmpty();
    if (!f.carriesSource)
        Logger::write(Logger::Error, "[ZNMainWindow] [CompressTask] %s, the result lacks streams of its source: %s, %s",
                      f.id.constData(), utf8(failed->lackedStreams.join(QStringLiteral("; "))).constData(),
                      utf8(task.intPath).constData());
    // Of a source cut short it holds only what plays; a source whose index
    // could not be read is no verdict. Neither is replaced.
    if (f.sourceHeld == HeldMedia::CutShort || f.sourceHeld == HeldMedia::Unread)
        f.carriesSource = false;
}

// What is to happen, as the record lists it: the staged result to its
// final name and, for an automatic task that replaces its source, the
// source's replacement. The final name may hold a file this attempt did
// not make: a result of an earlier run (cut off before its row said so,
// made from whatever the source held then) or anything else. It is left
// alone, and this attempt's own result takes a free name beside it.
FinishJournal::Entry intentOf(const Finishing &f, TaskFinishing::Failure *failed)
{
    const NetworkTaskStruct &task = f.task;
    FinishJournal::Entry entry;
    entry.selfTaskId = task.selfTaskId;
    entry.database = SqlOperate::getInstance()->databasePath();
    entry.staged = f.ready;
    entry.size = QFileInfo(f.ready).size();
    const QFileInfo taken(f.finalPath);
    entry.result = taken.exists() || taken.isSymLink() ? TaskFinishing::freeResultName(f.finalPath) : f.finalPath;
    entry.ratio = TaskFinishing::compressRatio(task.intPath, f.ready);
    const bool sourceAsTaken = task.sourceStamp.matches(task.intPath);
    if (sourceAsTaken)
        entry.sourceStamp = task.sourceStamp;
    if (!task.isAuto || !task.auto_replace)
        return entry;
    if (!sourceAsTaken) {
        // Written to, saved again or removed since this attempt took it:
        // what it holds now is not what the result was made from.
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, source is not the file compressed, kept, result at %s, %s",
                      f.id.constData(), utf8(entry.result).constData(), utf8(task.intPath).constData());
    } else if (!f.compared) {
        // Never held against its source: it goes beside it.
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, not compared with its source, source kept, result at %s, %s",
                      f.id.constData(), utf8(entry.result).constData(), utf8(task.intPath).constData());
    } else if (!f.carriesSource) {
        // A result that lacks anything of its source (or that could not
        // be compared with it) stays beside it under its own name.
        failed->sourceKept = !failed->lackedStreams.isEmpty() || failed->damaged();
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, source kept, result at %s, %s",
                      f.id.constData(), utf8(entry.result).constData(), utf8(task.intPath).constData());
    } else if (!failed->containerRefused.isEmpty()) {
        // A file of another container than the one asked for does not
        // take the source's place unasked.
        failed->sourceKept = true;
        Logger::write(Logger::Debug,
                      "[ZNMainWindow] [CompressTask] %s, not in the container asked for, source kept, result at %s, %s",
                      f.id.constData(), utf8(entry.result).constData(), utf8(task.intPath).constData());
    } else {
        entry.source = task.intPath;
        entry.target = TaskFinishing::replacementName(task.intPath, entry.result);
    }
    return entry;
}

// Lists the intent on the disk before the claim: a kill from here on is
// completed at the next start, or undone when the task's row has gone by
// then. Nothing replaces a source without that record. False when it could
// not be written: the checked result is the task's all the same, under its
// own name; only the replacement of the source needs the record.
bool recordIntent(const Finishing &f, FinishJournal::Entry *entry, TaskFinishing::Failure *failed)
{
    int error = 0;
    if (FinishJournal::record(*entry, &error))
        return true;
    failed->unrecorded = true;
    if (PlatformFiles::isDiskFull(error))
        failed->recordFullFolder = folderOf(FinishJournal::filePath());
    Logger::write(Logger::Error,
                  "[ZNMainWindow] [CompressTask] %s, finishing not recorded, result kept under its own name, source "
                  "kept, %s",
                  f.id.constData(), utf8(f.task.intPath).constData());
    entry->source.clear();
    entry->target.clear();
    entry->sourceStamp = SourceStamp();
    return false;
}

} // namespace

bool TaskFinishing::finish(const NetworkTaskStruct &task, const QString &staged, const std::function<bool()> &claim,
                           QString *resultPath, Failure *failure,
                           const std::function<Failure::Kind(const QString &)> &held)
{
    Failure ignored;
    Failure &failed = failure ? *failure : ignored;
    failed = Failure();
    Finishing f(task, staged);
    readStreams(f);
    if (!remux(f, &failed) || !hold(f, held, &failed))
        return false;
    compare(f, &failed);
    FinishJournal::Entry entry = intentOf(f, &failed);
    const bool recorded = recordIntent(f, &entry, &failed);
    if (!claim()) {
        failed.kind = Failure::Refused;
        if (recorded)
            FinishJournal::forget(task.selfTaskId);
        f.removeMade();
        Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, task gone, result not kept, %s",
                      f.id.constData(), utf8(task.intPath).constData());
        return false;
    }
    return putInPlace(entry, recorded, resultPath, &failed);
}

bool TaskFinishing::putInPlace(FinishJournal::Entry entry, bool recorded, QString *resultPath, Failure *failed)
{
    const QByteArray id = utf8(entry.selfTaskId);
    const QString ready = entry.staged;
    if (!recorded) {
        // At its own name at once: nothing unlisted waits under a staging
        // name, which the next start would take for a partial result.
        const QFileInfo now(entry.result);
        if (now.exists() || now.isSymLink())
            entry.result = freeResultName(entry.result);
        if (!PlatformFiles::renameNoReplace(ready, entry.result))
            Logger::write(Logger::Debug, "[ZNMainWindow] [CompressTask] %s, rename %s -> %s fail", id.constData(),
                          utf8(ready).constData(), utf8(entry.result).constData());
    }
    QString at;
    switch (complete(entry, &at, &failed->fullFolder)) {
    case Completed:
        if (recorded)
            FinishJournal::forget(entry.selfTaskId);
        if (resultPath)
            *resultPath = at;
        return true;
    case RowNotWritten:
    case RowUnreadable:
    case Unchecked: // only an earlier run's intent is checked here
        // The result is the task's: its row is written once the database
        // takes it (in this run, or at the next start while it is listed).
        failed->kind = Failure::RowNotWritten;
        keepPending(entry);
        if (resultPath)
            *resultPath = at.isEmpty() ? entry.result : at;
        return false;
    case RowGone:
        // Deleted while its result was put in place: the result goes like a
        // partial one, unless it holds the source's name already.
        removeResultOfGoneTask(entry, at);
        break;
    case ResultMissing:
    case Foreign:
    case NotTaken:
        break;
    }
    // The row or the result went while it was put in place.
    failed->kind = Failure::Refused;
    FinishJournal::forget(entry.selfTaskId);
    QFile::remove(ready);
    return false;
}
