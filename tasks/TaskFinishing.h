#pragma once

#include "FinishJournal.h"
#include "NetworkTaskStruct.h"
#include "TaskRecord.h"
#include "WorkFolders.h"

#include <QString>
#include <QStringList>

#include <functional>

// The file side of finishing a compression task: where a download or join
// is staged, whether the staged file is a sound result, putting it into the
// chosen container and into place, the task-table row, and the replacement
// of the source by the result. Nothing here touches the task list: the
// caller decides, through the claim it passes, whether the task may still
// finish.
class TaskFinishing
{
public:
    // What a check found wrong with a downloaded or joined file.
    enum Check {
        Sound,        // present, of the announced size, a video ffprobe reads
        Missing,      // no file or an empty one
        SizeMismatch, // not the size the box announced (without one: not the uploaded file's duration)
        NotVideo,     // ffprobe reads no video in it
        NoAnswer,     // ffprobe gave no answer (it could not start, overstayed its limit, was
                      // killed or ran out of resources): nothing is known of the file
    };

    // How a replacement of the source ended.
    enum Replacement {
        SourceReplaced, // the result now holds the source's own name
        ResultMoved,    // the result took the source's name with its own suffix; the source went
        NameTaken,      // another file holds that name: result and source both stay
        NotReplaced,    // a rename failed: result and source both stay
    };

    // Where the download of a whole task or the join of a split task is
    // written until it is checked: "<folder>/<complete base name>_kvtmp.mp4"
    // beside the result. A kill at any moment leaves nothing under the
    // result's own name.
    static QString stagingPath(const QString &outPath);
    // Where the remux of a checked download into the task's container is
    // written until the task is claimed: "<folder>/<complete base name>_kvtmp.<suffix>".
    static QString remuxStagingPath(const QString &outPath);
    // The MP4 name of a result whose remux into its container failed:
    // "<folder>/<complete base name>.mp4".
    static QString mp4Path(const QString &outPath);
    // The task's staging name (stagingPath) when it holds something no
    // attempt of the task recorded as made in this run (StagedFiles); empty
    // when it does not. A file there that an attempt did record is removed
    // here: it is the task's own. Anything else stays as it is, and the
    // attempt may not start. (A remux whose name is taken gives way instead:
    // the checked MP4 is the result, and what holds the name stays.)
    static QString stagingNameTaken(const NetworkTaskStruct &task);
    // The reason shown to the user for such a name.
    static QString stagingNameTakenText(const QString &path);

    // Whether the file is a result worth keeping: a plain file at path
    // itself (never a link), above 0 bytes, of exactly expectedSize bytes
    // when that is not negative, and with a video stream of some duration
    // that ffprobe reads. With expectedSize 0 and the file that was
    // uploaded for it (the box gave no size), the result's duration must be
    // the uploaded file's instead (ZNUtil::sameDuration). Only a probe that
    // ran and answered says a file is no video: otherwise NoAnswer.
    static Check checkResult(const QString &path, qint64 expectedSize, const QString &uploaded = QString());
    // The reason shown to the user for a check other than Sound.
    static QString checkText(Check check);
    // A download or join whose check gave NoAnswer is no verdict: its file
    // stays where it is, and a later pass checks it again once
    // recheckClockMs() has reached recheckClockMs() + recheckDelayMs(n) after
    // its n-th such check (from 0): 5 s, 10 s, 20 s, 40 s and 80 s. After the
    // last (-1 here) the task fails with uncheckedText().
    static qint64 recheckDelayMs(int rechecks);
    // A clock that only goes forward, in milliseconds.
    static qint64 recheckClockMs();
    // Tests shorten those waits: the first becomes firstMs and the others
    // double it, as many as before (0 or below: the program's own again).
    static void setFirstRecheckDelayForTests(qint64 firstMs);
    // Puts the task's result kept for its next check (at
    // stagingPath(task.outPath), still the file its attempt made there:
    // StagedFiles) on record (FinishJournal) as kept after `rechecks`
    // checks that could not run, before its task waits: a kill or a crash
    // during the waits leaves it to the next start, which checks it again.
    // False, with nothing recorded, when the record could not be written
    // or the file is not the one made (the result then waits in this run
    // only).
    static bool recordKept(const NetworkTaskStruct &task, int rechecks);
    // Drops that record once the task no longer waits for the check (its
    // result finished, refused or gone with its task).
    static void forgetKept(const QString &selfTaskId);
    // The reason shown to the user for a result whose check could not run
    // however often it was tried.
    static QString uncheckedText();

    // Source size over result size; 0 when either is missing or empty.
    static float compressRatio(const QString &source, const QString &result);
    // The name a result takes in place of its source: the source's own path
    // when both suffixes are equal (case-sensitive), else the source's name
    // with the result's suffix.
    static QString replacementName(const QString &source, const QString &result);
    // Puts a complete, checked result in place of its source. *placedAt
    // gets where the result is afterwards.
    static Replacement replaceSource(const QString &source, const QString &result, QString *placedAt);

    // The name "<folder>/<complete base name>_<n>.<suffix>" beside the path
    // with the smallest n from 1 that nothing holds.
    static QString freeResultName(const QString &path);

    // How a finishing ended when it did not simply finish the task.
    struct Failure
    {
        enum Kind {
            None,
            Refused,       // the task may no longer finish (the claim was refused, or its row
                           // or result went meanwhile): nothing of it kept
            RowNotWritten, // the result is claimed and in place (or still staged), but its row
                           // could not be written or read: the task counts as finished, and
                           // its intent waits among the pending ones (pendingIds) until the row
                           // takes it; a listed intent is also completed at the next start
            SourceChanged, // the source was saved again (or went) while the remux took its streams
                           // from it, or nothing was read of it while it was the file the attempt
                           // stamped and the file at its name is another now: what was made may mix
                           // two versions (or stand for another), nothing of it is kept and the task
                           // fails (sourceChangedText)
            ShowsOtherwise, // the result does not show what its source shows (ShownMedia): its
                            // picture out of step with its sound, longer or shorter, or with
                            // pictures more or fewer, a sound cut short; nothing of it is kept and
                            // the task fails (showsOtherwiseText)
            Unchecked,      // the result could not be held against its source yet (ffprobe gave no
                            // answer on one of them): no verdict; the checked MP4 stays staged for
                            // the next check (on record: recordKept), as a download whose check
                            // could not run does
            // Not failures: the result could not be held against its source, and
            // will not be (failed->uncompared). It is kept under its own name and
            // replaces nothing; the task finishes and the user is told
            // (uncomparedText).
            Uncompared, // ffprobe still gave no answer at the last check
            SourceGone, // the source went before anything of it was read
        };
        Kind kind = None;
        QString fullFolder; // the database's folder, when a write of the row found its disk full
        // The intent could not be recorded (the record's disk is full, or a
        // record there could not be read): the result keeps its own name and
        // the source is not replaced. The task finishes all the same.
        bool unrecorded = false;
        QString recordFullFolder; // the record's folder, when its disk was full
        // What the result lacks of its source (streams, what its picture
        // shows, the recording date, the place, the title, chapters), as
        // MediaStreams::lackedBy
        // describes it (empty when it lacks nothing, or could not be
        // compared): the user is told. With sourceKept, the source of a task
        // that replaces its source stays for it, the result beside it.
        QStringList lackedStreams;
        bool sourceKept = false;
        // The container asked for, when the result could not be put into
        // it and stays an MP4 (the user is told; a task that replaces its
        // source keeps it, sourceKept). Empty otherwise.
        QString containerRefused;
        // Uncompared or SourceGone when the result was never held against
        // its source; None otherwise.
        Kind uncompared = None;
        // A source cut short (HeldMedia::CutShort: it declares more than
        // it holds, as a broken copy or download leaves it): how long it
        // says it is and how much of it plays, in microseconds; -1 when it
        // is whole. The result holds what plays; it never replaces its
        // source (sourceKept, for a task that replaces its source), and the
        // user is told (damagedText).
        qint64 declaredUs = -1;
        qint64 playsUs = -1;
        bool damaged() const { return declaredUs >= 0; }
    };

    // The finishing sequence, from a checked MP4 `staged` (which it owns):
    // the remux into the task's container (on failure the ".mp4" name
    // stays the result, Failure::containerRefused says so, and it replaces
    // no source), which takes from the source, while it is still the
    // file the attempt stamped, the other pictures (a film's angles),
    // subtitles, attachments and covers the container holds, its metadata
    // and its chapters (a box keeps only the first picture and the sound);
    // an MP4 result is remuxed only when it lacks
    // any of those that MP4 holds, in a run folder, the remux taking the
    // staged name only once it is complete (a source that is no longer the
    // stamped file once such a run has read it fails the finishing:
    // Failure::SourceChanged, nothing kept); then the result against the
    // source (MediaStreams::lackedBy, everything the source holds, whatever
    // container the result ended in): a result that lacks anything
    // (Failure::lackedStreams), or that could not be compared (ffprobe gave
    // no answer), never replaces its source; before anything is recorded,
    // held (when given: heldAgainstSource, for a result of the box) judges
    // the result in its final container: a result it refuses is no result
    // of the task (nothing kept, *failure says why); one it could not judge
    // yet (Unchecked) leaves the checked MP4 at staged for the next check
    // (false, nothing else kept); one it can judge no more (Uncompared,
    // SourceGone) goes on to its own name, replacing nothing
    // (Failure::uncompared says so); the final name (when anything
    // holds it already, even a sound video of an earlier attempt, that file
    // is left alone and this attempt's own result takes a free name beside
    // it: what a name holds says nothing of the content it was made from);
    // the intent, with the source's stamp while the source still matches
    // it, listed in FinishJournal, on the disk before anything else happens;
    // then
    // claim(); when it answers false the task
    // may no longer finish and every file made here is removed; otherwise
    // complete() puts the result in place and the intent is dropped. An
    // automatic task with auto_replace puts the result in place of its
    // source only while the source is still the file its attempt stamped
    // (NetworkTaskStruct::sourceStamp) and its intent is on the disk;
    // otherwise both stay and the result keeps its own name. A task deleted
    // while its result was put in place loses the result, unless it holds
    // the source's name already. False when the task was not finished;
    // *failure says why. *resultPath gets the result's final path.
    // The reason shown when the source changed while the task's files were
    // made from it.
    static QString sourceChangedText();
    // The reason shown when the file a split task takes its sound from went
    // while it was compressed.
    static QString splitSourceGoneText();
    // The reasons shown for Failure::ShowsOtherwise, and for a result kept
    // at resultPath that was never held against its source
    // (Failure::Uncompared, Failure::SourceGone).
    static QString showsOtherwiseText();
    static QString uncomparedText(Failure::Kind kind, const QString &resultPath);
    // The notice of a damaged source (Failure::damaged) whose result is at
    // resultPath.
    static QString damagedText(const Failure &failure, const QString &resultPath);
    // A length as a player shows it: "0:24", "12:05", "1:02:03" (whole
    // seconds, rounded down).
    static QString clockText(qint64 us);
    // The reason shown for a failure kind that fails the task (empty for
    // the others).
    static QString failureText(Failure::Kind kind);
    static bool finish(const NetworkTaskStruct &task, const QString &staged, const std::function<bool()> &claim,
                       QString *resultPath = nullptr, Failure *failure = nullptr,
                       const std::function<Failure::Kind(const QString &)> &held = nullptr);
    // The result at path against the task's source as a player shows each
    // (ShownMedia, read from the two files themselves, whatever made the
    // result). The source is what was sent: its read made while it was
    // still the file the attempt stamped (ShownMedia::readAsStamped, most
    // often while the box compressed it), else the file read now while it
    // still holds that content. None when the result shows what the source
    // shows; ShowsOtherwise when it does not; Unchecked when ffprobe gave no
    // answer on either (Uncompared on the last try); SourceGone when the
    // source went with nothing read of it; SourceChanged when nothing was
    // read of it and its name holds another file now.
    static Failure::Kind heldAgainstSource(const NetworkTaskStruct &task, const QString &path, bool lastTry = false);

    // The tasks whose finishing waits for their row (Failure::RowNotWritten
    // in this run, or an intent of an earlier run that the start could not
    // complete): they count as finished, and may not run again.
    static QStringList pendingIds();
    static bool isPending(const QString &selfTaskId);
    // The intent of a pending finishing of the task, if one waits.
    static bool pendingEntry(const QString &selfTaskId, FinishJournal::Entry *entry);
    // Carries out the pending intents again, one after the other, until a
    // write fails (never two runs at once); one whose result could not be
    // checked waits on. Those completed, and those whose row or result has
    // gone, leave the pending ones and the record: their ids. *left gets how
    // many still wait.
    static QStringList completePending(int *left = nullptr);

    // How carrying out an intent ended.
    enum Outcome {
        Completed,     // the result is in place and its row finished
        RowGone,       // the database has no row of the task (or it went while the result was
                       // put in place), or the user's deletion of it is listed (TaskRemovals)
                       // while its row still waits to go: not finished; *resultPath says where
                       // the result is
        ResultMissing, // no file of the recorded size is found: nothing finished
        RowNotWritten, // a write of the row failed: the steps done stay, the rest waits
        RowUnreadable, // the row could not be read: nothing touched
        Foreign,       // a name of the intent is none the row leads to: nothing touched
        NotTaken,      // (an earlier run's intent) the result found is not a sound video of the recorded
                       // size, or the source no longer holds what it was made from: nothing
                       // recorded, the source untouched
        Unchecked,     // (an earlier run's intent) the result could not be checked (ffprobe gave no
                       // answer): nothing touched, the intent waits to be tried again
    };

    // Carries out a listed intent from wherever an earlier attempt stopped:
    // the staged result to its final name (a free one when another file
    // took it), the row finished with the recorded ratio and the result's
    // path, then the replacement of the source (only while the source is the
    // file the intent stamped) and the row's new path. Every step is skipped
    // when already done, so it may run again after a kill at any point; the
    // source is never touched before the row says the task finished. A
    // staged file left after RowGone or ResultMissing, and a result at its
    // own name after RowGone, are the caller's to remove. A task whose
    // deletion is listed is never finished, and its source never touched,
    // though its row is still there. *fullFolder gets
    // the database's folder when a write of the row failed for a full disk.
    //
    // The staged file is the attempt's own result and always wins: a file
    // at the final name is left alone (a free name is taken beside it), and
    // an intent of an earlier version that meant to keep a file found at
    // the final name ("reuse") never takes that file, which carries no
    // stamp of what it was made from.
    //
    // An intent left by an earlier run (FinishJournal::Entry::earlierRun)
    // names files nothing in this run has checked. Before its row is
    // finished or its source replaced, the result must then be a sound
    // video of the recorded size (checkResult), and a result, staged or
    // found already at its name, is taken only while the source still
    // matches the stamp the intent keeps (FinishingEvidence); otherwise
    // NotTaken (a staged file then goes with the intent), and a damaged file
    // at the intent's result name (never at the source's names) is removed,
    // so that the source may be compressed again. A check that could not
    // run is no verdict: Unchecked, with every file as it was.
    static Outcome complete(const FinishJournal::Entry &entry, QString *resultPath = nullptr,
                            QString *fullFolder = nullptr);

    // Whether every name of the intent is one that the task's row leads to:
    // the staging names and result names (the ".mp4" name and the free
    // "_<n>" forms) of its output path, the row's source and its replacement
    // name. The row's output path may already name the result or the
    // replacement (a run cut off after rewriting it).
    static bool namesFollowRow(const FinishJournal::Entry &entry, const TaskRecord &row);

    // Whether the names of an intent whose row has gone are those the
    // client makes for a staged result, so that the staged file may be
    // removed: the id of the client's form, the staging name of the
    // client's form ("<base>_KV<six digits>_<product word>_kvtmp.<suffix>")
    // with its result name beside it ("<same stem>.<suffix>" or a free
    // "_<n>" form), in one of the work folders, and no part of either path
    // a link.
    static bool ownNamesWithoutRow(const FinishJournal::Entry &entry, const WorkFolders &folders);

    // At start, before anything reads the task table: completes (or undoes)
    // every intent an earlier run left listed for this working folder's
    // database, when that database is open and readable. Intents of another
    // database, or whose row cannot be read now, stay listed with their
    // files for a later start, and so do those whose result could not be
    // checked (tried again in this run). An intent whose row has gone takes its staged
    // file along only when ownNamesWithoutRow() says so for these folders;
    // otherwise it is dropped with nothing removed.
    //
    // A result an earlier run kept for its next check goes on (with
    // resumed given): while its row is unfinished and follows its names and
    // its file is still the one kept, *resumed gets its task, waiting for
    // the check after the wait that was under way (recheckDelayMs), the
    // file recorded as the attempt's own (StagedFiles). One whose row has
    // gone or finished takes its file along (only the very file kept, and
    // for a row gone only when ownNamesWithoutRow() says so); one whose
    // file has gone, or another file holds its name, is dropped, the row
    // left to a retry; one that cannot be looked at now stays listed.
    static void recoverUnfinished(const WorkFolders &folders, QList<NetworkTaskStruct> *resumed = nullptr);

private:
    TaskFinishing() = delete;
    // The claimed result to its name, its row finished and, when the intent
    // says so, the source replaced (complete()): the end of finish().
    static bool putInPlace(FinishJournal::Entry entry, bool recorded, QString *resultPath, Failure *failed);
};
