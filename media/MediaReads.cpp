/*
 * Remembers the answers of earlier file reads in one process-wide list, newest first, guarded by a
 * mutex. A read is found again only by the same path and kind and an equal file stamp.
 * readPicture() tries find() first and on a miss stamps, probes and calls keep().
 */
#include "MediaReads.h"

#include <QList>

#include <mutex>

namespace {

struct Kept
{
    QString path;
    MediaReads::Kind kind = MediaReads::Whole;
    SourceStamp stamp;
    int answer = 0;
    JoinPlan::Part part;
};

// A source and the parts it was cut into, with room to spare.
const int kKept = 24;

std::mutex &keptMutex()
{
    // Never deleted, so it stays usable while the program exits.
    static std::mutex *const mutex = new std::mutex;
    return *mutex;
}

// Callers hold keptMutex() for as long as they use the list.
QList<Kept> &kept()
{
    static QList<Kept> *const reads = new QList<Kept>;
    return *reads;
}

bool sameStamp(const SourceStamp &a, const SourceStamp &b)
{
    return a.isSet() && a.size == b.size && a.modified == b.modified && a.changed == b.changed
           && a.identity == b.identity;
}

} // namespace

bool MediaReads::find(const QString &path, Kind kind, int *answer, JoinPlan::Part *part)
{
    const SourceStamp now = SourceStamp::of(path);
    std::lock_guard<std::mutex> lock(keptMutex());
    for (const Kept &read : qAsConst(kept())) {
        if (read.path == path && read.kind == kind && sameStamp(read.stamp, now)) {
            *answer = read.answer;
            *part = read.part;
            return true;
        }
    }
    return false;
}

void MediaReads::keep(const QString &path, Kind kind, int answer, const JoinPlan::Part &part,
                      const SourceStamp &stamp)
{
    // Not a file that changed while it was read.
    if (!stamp.isSet() || !stamp.matches(path))
        return;
    std::lock_guard<std::mutex> lock(keptMutex());
    QList<Kept> &reads = kept();
    // Backwards, so that removing an entry leaves the indexes still to visit unchanged.
    for (int i = reads.size() - 1; i >= 0; --i) {
        if (reads.at(i).path == path && reads.at(i).kind == kind)
            reads.removeAt(i);
    }
    reads.prepend(Kept{path, kind, stamp, answer, part});
    while (reads.size() > kKept)
        reads.removeLast();
}

JoinPlan::Probe MediaReads::readPicture(const QString &path, int limitMs, JoinPlan::Part *part)
{
    int answer = JoinPlan::NoAnswer;
    if (find(path, PictureOnly, &answer, part))
        return JoinPlan::Probe(answer);
    // Stamped before the probe, so that keep() can tell when the file changed during it.
    const SourceStamp stamp = SourceStamp::of(path);
    *part = JoinPlan::Part();
    const JoinPlan::Probe probe = JoinPlan::probePicture(path, part, limitMs);
    // NoAnswer is not kept, so the next call probes again; Unreadable is kept like Read.
    if (probe != JoinPlan::NoAnswer)
        keep(path, PictureOnly, probe, *part, stamp);
    return probe;
}
