#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The copy jobs of each move the user started, so that one move ends with
// one notice however many of its sources had to stay where they were.
class MoveBatches
{
public:
    // A move of these copy jobs begins.
    void start(const QStringList &jobIds);
    // The job has ended; keptLine, when not empty, says which source stayed
    // and why. Once the last job of its move has ended, returns that move's
    // kept lines (empty when every source went) and forgets the move; before
    // that returns nothing. A job of no known move is a move of its own.
    QStringList finish(const QString &jobId, const QString &keptLine = QString());

private:
    struct Batch
    {
        int pending = 0;
        QStringList kept;
    };
    QHash<QString, int> m_batchOfJob;
    QHash<int, Batch> m_batches;
    int m_next = 0;
};
