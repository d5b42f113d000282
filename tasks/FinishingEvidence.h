#pragma once

#include "FinishJournal.h"
#include "TaskRecord.h"

#include <QString>

// What a listed finishing's result stands for when it is carried out: where
// the result is now (still staged, at its final name, or in the source's
// place), whether it is still the task's own, and whether that could be
// checked at all. It only looks (ffprobe reads the files); the caller acts
// on what it finds.
//
// Nothing of an intent the current run made needs checking: its result was
// checked before it was listed. An intent left by an earlier run
// (FinishJournal::Entry::earlierRun) names files nothing in this run has
// looked at: before it is taken, its result must be a sound video of the
// recorded size, and (while its row is unfinished) the source must still
// hold what it was made from. Only a probe that ran and answered says a
// file is damaged; a check that could not run is no verdict.
class FinishingEvidence
{
public:
    enum Finding {
        Staged,    // the staged file is the attempt's result: it takes its final name next
        InPlace,   // the result is at its final name or already in the source's place
        Missing,   // no result of the intent is found (a staged file not its own is none)
        NotTaken,  // what is there is not the task's result: no sound video of the recorded
                   // size, or made from what the source no longer holds
        Unchecked, // a check could not run (ffprobe missing, stopped at its limit, killed, out
                   // of resources): nothing is known, nothing may be touched
    };

    // Weighs the intent against its task's row, read just before.
    static FinishingEvidence weigh(const FinishJournal::Entry &entry, const TaskRecord &row);

    Finding finding() const { return m_finding; }
    // Where the result is (Staged: the staged file; InPlace: where it was found).
    QString path() const { return m_path; }
    // NotTaken: the file found to be no sound result, empty when the
    // source was what failed.
    QString damaged() const { return m_damaged; }
    // The ratio the row records for the result taken.
    float ratio() const { return m_ratio; }
    // Why, for the log.
    QString reason() const { return m_reason; }

private:
    FinishingEvidence(Finding finding, const QString &path, const QString &reason)
        : m_finding(finding), m_path(path), m_reason(reason)
    {
    }

    Finding m_finding;
    QString m_path;
    QString m_reason;
    QString m_damaged;
    float m_ratio = 0.0f;
};
