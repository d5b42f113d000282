#include "FinishingEvidence.h"

#include "PlatformFiles.h"
#include "TaskFinishing.h"

#include <QFileInfo>

namespace {

// A regular file (not a link) of exactly that many bytes.
bool holdsResult(const QString &path, qint64 size)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && !info.isSymLink() && info.size() == size;
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, PlatformFiles::pathCase) == 0;
}

} // namespace

FinishingEvidence FinishingEvidence::weigh(const FinishJournal::Entry &entry, const TaskRecord &row)
{
    const bool earlier = entry.earlierRun;
    const bool rowFinished = row.status == 1;
    const QString source = entry.source.isEmpty() ? row.intPath : entry.source;
    // A result stands for what the source held when it was made.
    const bool sourceChanged = entry.sourceStamp.isSet() && !entry.sourceStamp.matches(source);
    const auto checked = [](TaskFinishing::Check check, const QString &path, const QString &what) {
        return FinishingEvidence(check == TaskFinishing::NoAnswer ? Unchecked : NotTaken, path,
                                 check == TaskFinishing::NoAnswer
                                     ? QStringLiteral("%1 could not be checked (ffprobe gave no answer)").arg(what)
                                     : QStringLiteral("%1 is not a sound video (%2)").arg(what).arg(int(check)));
    };

    // The staged file is the attempt's own result: it always wins over a
    // file at its final name, which stays as it is.
    const QFileInfo staged(entry.staged);
    if (staged.isFile() && !staged.isSymLink()) {
        // An intent of an earlier version may name a file found at the final
        // name to keep ("reuse"), and its size: nothing says what that file
        // was made from, so the staged result is taken all the same, once it
        // reads as a sound video.
        if (!entry.reuse && staged.size() != entry.size)
            return FinishingEvidence(Missing, entry.staged, QStringLiteral("the staged file is not of its size"));
        if (entry.reuse || earlier) {
            const TaskFinishing::Check check = TaskFinishing::checkResult(entry.staged, entry.reuse ? -1 : entry.size);
            if (check != TaskFinishing::Sound) {
                FinishingEvidence found = checked(check, entry.staged, QStringLiteral("the staged result"));
                // A staged file that is no result serves nothing: the
                // caller removes it with the intent.
                if (found.m_finding == NotTaken)
                    found.m_finding = Missing;
                return found;
            }
        }
        if (earlier && !rowFinished && sourceChanged)
            return FinishingEvidence(NotTaken, entry.staged,
                                     QStringLiteral("the source is not the file the staged result was made from "
                                                    "(saved again or gone)"));
        FinishingEvidence found(Staged, entry.staged, QString());
        found.m_ratio = entry.ratio;
        // The ratio such an intent recorded is the kept file's.
        if (entry.reuse && entry.size > 0 && staged.size() > 0)
            found.m_ratio = static_cast<float>(static_cast<double>(entry.ratio) * static_cast<double>(entry.size)
                                               / static_cast<double>(staged.size()));
        return found;
    }
    // The staged result went, and a file kept at the final name says
    // nothing of what it was made from.
    if (entry.reuse)
        return FinishingEvidence(Missing, entry.result, QStringLiteral("no staged result, the file at the final "
                                                                       "name is not taken"));

    QString at;
    if (holdsResult(entry.result, entry.size)) {
        at = entry.result;
    } else if (!entry.target.isEmpty() && holdsResult(entry.target, entry.size)) {
        at = entry.target;
    } else if (earlier && !rowFinished && PlatformFiles::isPlainFile(entry.result)) {
        FinishingEvidence found(NotTaken, entry.result, QStringLiteral("the result is not of its size (cut short)"));
        found.m_damaged = entry.result;
        return found;
    } else {
        return FinishingEvidence(Missing, entry.result, QStringLiteral("no result of its size"));
    }

    if (earlier) {
        // Taken as the task's only while the source still holds what it was
        // made from. (One found in the source's place has replaced it.)
        if (!rowFinished && !samePath(at, entry.target) && sourceChanged)
            return FinishingEvidence(NotTaken, at, QStringLiteral("the source is not the file the result was made "
                                                                  "from (saved again or gone)"));
        // Checked as a live finishing checks it, before the row takes it or
        // it takes the source's place.
        if (!rowFinished || (!entry.target.isEmpty() && !samePath(at, entry.target))) {
            const TaskFinishing::Check check = TaskFinishing::checkResult(at, entry.size);
            if (check != TaskFinishing::Sound) {
                FinishingEvidence found = checked(check, at, QStringLiteral("the result"));
                if (found.m_finding == NotTaken)
                    found.m_damaged = at;
                return found;
            }
        }
    }
    FinishingEvidence found(InPlace, at, QString());
    found.m_ratio = entry.ratio;
    return found;
}
