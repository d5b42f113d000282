/*
 * Maps each job to a numbered batch, whose countdown releases the collected lines when it reaches
 * zero.
 */
#include "MoveBatches.h"

void MoveBatches::start(const QStringList &jobIds)
{
    // A batch without jobs would stay forever, as only a finishing job erases one.
    if (jobIds.isEmpty())
        return;
    const int id = ++m_next;
    for (const QString &job : jobIds)
        m_batchOfJob.insert(job, id);
    m_batches[id].pending = jobIds.size();
}

QStringList MoveBatches::finish(const QString &jobId, const QString &keptLine)
{
    const auto job = m_batchOfJob.find(jobId);
    if (job == m_batchOfJob.end())
        return keptLine.isEmpty() ? QStringList() : QStringList{keptLine};
    const int id = job.value();
    m_batchOfJob.erase(job);
    const auto batch = m_batches.find(id);
    if (batch == m_batches.end())
        return {};
    if (!keptLine.isEmpty())
        batch->kept << keptLine;
    if (--batch->pending > 0)
        return {};
    // Copied out first, because erasing the batch destroys its list.
    const QStringList kept = batch->kept;
    m_batches.erase(batch);
    return kept;
}
