#include "HeldMedia.h"

#include "IsoBoxes.h"

#include <QFile>
#include <QList>

namespace {

using Box = IsoBoxes::Box;

// A sample table may be large (four bytes a sample of a long film): read up
// to this many bytes of one.
const qint64 kTableLimit = qint64(1) << 27;

enum TrackVerdict { TrackWhole, TrackCut, TrackUnknown };

// One track's sample tables, as read from its file.
struct Tables
{
    QByteArray sizes;   // stsz or stz2
    bool compact = false; // stz2
    QByteArray chunks;  // stco or co64
    bool wideChunks = false; // co64
    QByteArray toChunk; // stsc
    QByteArray times;   // stts
    quint64 scale = 0;  // the media's clock
    quint64 length = 0; // the media's length, in its clock
    bool picture = false; // a video track
};

// The size of sample n (from 0); the tables are checked for it to be there.
quint64 sampleSize(const Tables &t, quint64 n, quint64 uniform, int field)
{
    if (!t.compact)
        return uniform != 0 ? uniform : IsoBoxes::bigEndian(t.sizes, 12 + int(n * 4), 4);
    if (field == 4) {
        const quint8 both = quint8(t.sizes.at(12 + int(n / 2)));
        return n % 2 == 0 ? both >> 4 : both & 0x0f;
    }
    return IsoBoxes::bigEndian(t.sizes, 12 + int(n * quint64(field / 8)), field / 8);
}

// Whether every sample of the track lies in the file; for one that does
// not, *held gets the time of its first sample past the end (what plays of
// it), in microseconds.
TrackVerdict trackHeld(const Tables &t, qint64 fileSize, qint64 *held)
{
    if (t.sizes.size() < 12 || t.chunks.size() < 8 || t.toChunk.size() < 8 || t.times.size() < 8 || t.scale == 0)
        return TrackUnknown;
    // Sample sizes: one for all, or one each (of 4, 8, 16 or 32 bits).
    quint64 uniform = 0;
    int field = 32;
    if (t.compact) {
        field = quint8(t.sizes.at(7));
        if (field != 4 && field != 8 && field != 16)
            return TrackUnknown;
    } else {
        uniform = IsoBoxes::bigEndian(t.sizes, 4, 4);
    }
    const quint64 samples = IsoBoxes::bigEndian(t.sizes, 8, 4);
    if (samples == 0)
        return TrackWhole;
    if (uniform == 0 && quint64(t.sizes.size() - 12) < (samples * quint64(field) + 7) / 8)
        return TrackUnknown;
    const int chunkField = t.wideChunks ? 8 : 4;
    const quint64 chunks = IsoBoxes::bigEndian(t.chunks, 4, 4);
    if (quint64(t.chunks.size() - 8) < chunks * quint64(chunkField))
        return TrackUnknown;
    const quint64 runs = IsoBoxes::bigEndian(t.toChunk, 4, 4);
    if (runs == 0 || quint64(t.toChunk.size() - 8) < runs * 12)
        return TrackUnknown;
    // In decode order, chunk by chunk: the first sample whose bytes do not
    // all lie in the file.
    quint64 sample = 0;
    quint64 run = 0;
    bool cut = false;
    for (quint64 chunk = 0; chunk < chunks && sample < samples && !cut; ++chunk) {
        while (run + 1 < runs && IsoBoxes::bigEndian(t.toChunk, 8 + int((run + 1) * 12), 4) <= chunk + 1)
            ++run;
        const quint64 perChunk = IsoBoxes::bigEndian(t.toChunk, 8 + int(run * 12) + 4, 4);
        quint64 at = IsoBoxes::bigEndian(t.chunks, 8 + int(chunk * quint64(chunkField)), chunkField);
        for (quint64 k = 0; k < perChunk && sample < samples; ++k) {
            at += sampleSize(t, sample, uniform, field);
            if (at > quint64(fileSize)) {
                cut = true;
                break;
            }
            ++sample;
        }
    }
    if (!cut)
        return sample == samples ? TrackWhole : TrackUnknown;
    // The time of that sample: the durations of those before it.
    const quint64 entries = IsoBoxes::bigEndian(t.times, 4, 4);
    if (quint64(t.times.size() - 8) < entries * 8)
        return TrackUnknown;
    quint64 before = 0;
    quint64 ticks = 0;
    for (quint64 e = 0; e < entries && before < sample; ++e) {
        const quint64 count = qMin(IsoBoxes::bigEndian(t.times, 8 + int(e * 8), 4), sample - before);
        ticks += count * IsoBoxes::bigEndian(t.times, 8 + int(e * 8) + 4, 4);
        before += count;
    }
    *held = qint64(ticks * 1000000 / t.scale);
    return TrackCut;
}

// The box of the type within parent; false when there is none or the
// boxes could not be read.
bool childBox(QFile &file, const Box &parent, const char *type, Box *found)
{
    QList<Box> boxes;
    if (!IsoBoxes::read(file, parent.contents, parent.end, &boxes))
        return false;
    const Box *box = IsoBoxes::child(boxes, type);
    if (box)
        *found = *box;
    return box != nullptr;
}

// The contents of the table of the first type found in stbl (else the
// second's); *other is set when it was the second. Empty when there is none.
QByteArray tableOf(QFile &file, const Box &stbl, const char *type, const char *otherType = nullptr,
                   bool *other = nullptr)
{
    Box box;
    if (childBox(file, stbl, type, &box))
        return IsoBoxes::contents(file, box, kTableLimit);
    if (otherType && childBox(file, stbl, otherType, &box)) {
        *other = true;
        return IsoBoxes::contents(file, box, kTableLimit);
    }
    return QByteArray();
}

// The sample tables of a track; false when its boxes could not be read.
bool tablesOf(QFile &file, const Box &trak, Tables *t)
{
    Box mdia;
    Box mdhd;
    Box minf;
    Box stbl;
    if (!childBox(file, trak, "mdia", &mdia) || !childBox(file, mdia, "mdhd", &mdhd)
        || !childBox(file, mdia, "minf", &minf) || !childBox(file, minf, "stbl", &stbl))
        return false;
    if (!IsoBoxes::scaleAndDuration(IsoBoxes::contents(file, mdhd), &t->scale, &t->length))
        return false;
    Box hdlr;
    if (childBox(file, mdia, "hdlr", &hdlr))
        t->picture = IsoBoxes::contents(file, hdlr).mid(8, 4) == "vide";
    t->sizes = tableOf(file, stbl, "stsz", "stz2", &t->compact);
    t->chunks = tableOf(file, stbl, "stco", "co64", &t->wideChunks);
    t->toChunk = tableOf(file, stbl, "stsc");
    t->times = tableOf(file, stbl, "stts");
    return true;
}

} // namespace

HeldMedia::Verdict HeldMedia::of(const QString &path, Facts *facts)
{
    if (facts)
        *facts = Facts();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unread;
    // What could not be read for a fault of the file system (not of the
    // file's own boxes) is no verdict.
    const auto unreadOr = [&file](Verdict verdict) {
        return file.error() == QFileDevice::NoError ? verdict : Unread;
    };
    if (!IsoBoxes::opensAsIso(file))
        return unreadOr(Unknown);
    const qint64 size = file.size();
    // A file cut short inside its media leaves the box that holds them
    // running past its end: the last one, where the index comes before it.
    QList<Box> top;
    if (!IsoBoxes::read(file, 0, size, &top, true))
        return unreadOr(Unknown);
    const Box *moov = IsoBoxes::child(top, "moov");
    if (!moov || moov->end > size)
        return unreadOr(Unknown);
    QList<Box> inMovie;
    if (!IsoBoxes::read(file, moov->contents, moov->end, &inMovie))
        return unreadOr(Unknown);
    // A fragmented file indexes its media in fragments after its movie
    // box, which are not read here.
    if (IsoBoxes::child(inMovie, "mvex"))
        return unreadOr(Unknown);
    const Box *mvhd = IsoBoxes::child(inMovie, "mvhd");
    quint64 movieScale = 0;
    quint64 movieLength = 0;
    if (!mvhd || !IsoBoxes::scaleAndDuration(IsoBoxes::contents(file, *mvhd), &movieScale, &movieLength))
        return unreadOr(Unknown);
    bool cut = false;
    bool unknown = false;
    qint64 plays = -1;        // where the first track to end ends
    qint64 picturePlays = -1; // where the picture ends, when it is cut
    for (const Box &trak : qAsConst(inMovie)) {
        if (trak.type != "trak")
            continue;
        // A track read otherwise tells nothing; the others may.
        Tables tables;
        if (!tablesOf(file, trak, &tables)) {
            unknown = true;
            continue;
        }
        qint64 held = -1;
        switch (trackHeld(tables, size, &held)) {
        case TrackWhole:
            break;
        case TrackCut:
            cut = true;
            plays = plays < 0 ? held : qMin(plays, held);
            if (tables.picture && picturePlays < 0)
                picturePlays = held;
            break;
        case TrackUnknown:
            unknown = true;
            break;
        }
    }
    if (file.error() != QFileDevice::NoError)
        return Unread;
    if (!cut)
        return unknown ? Unknown : Whole;
    if (facts) {
        facts->declaredUs = qint64(movieLength * 1000000 / movieScale);
        // What a viewer sees of it: its picture, up to where that ends
        // (else up to where the first track to end ends).
        facts->playsUs = picturePlays >= 0 ? picturePlays : plays;
    }
    return CutShort;
}
