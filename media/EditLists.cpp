#include "EditLists.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

// One box: where it begins, where its contents begin and where it ends.
struct Box
{
    QByteArray type;
    qint64 at = 0;
    qint64 contents = 0;
    qint64 end = 0;
};

quint64 bigEndian(const QByteArray &bytes, int at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Reads the boxes between from and to by their headers alone. False when
// the file could not be read or a box does not fit where it lies.
bool boxesIn(QFile &file, qint64 from, qint64 to, QList<Box> *boxes)
{
    boxes->clear();
    for (qint64 at = from; at + 8 <= to;) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return false;
        Box box;
        box.type = head.mid(4, 4);
        box.at = at;
        quint64 size = bigEndian(head, 0, 4);
        box.contents = at + 8;
        if (size == 1) {
            if (head.size() < 16)
                return false;
            size = bigEndian(head, 8, 8);
            box.contents = at + 16;
        } else if (size == 0) {
            size = quint64(to - at); // to the end of what holds it
        }
        if (size < quint64(box.contents - at) || size > quint64(to - at))
            return false;
        box.end = at + qint64(size);
        *boxes << box;
        at = box.end;
    }
    return true;
}

const Box *childOf(const QList<Box> &boxes, const char *type)
{
    for (const Box &box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

// The contents of a small box (a header of a track, its edit list); empty
// when it could not be read.
QByteArray contentsOf(QFile &file, const Box &box)
{
    const qint64 size = box.end - box.contents;
    if (size <= 0 || size > (qint64(1) << 24) || !file.seek(box.contents))
        return QByteArray();
    const QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

// A media header's (or movie header's) time scale and duration, after its
// version, flags and two dates (of 32 bits in version 0, else 64).
bool scaleAndDuration(const QByteArray &header, quint64 *scale, quint64 *duration)
{
    if (header.isEmpty())
        return false;
    const bool wide = header.at(0) == 1;
    const int at = wide ? 20 : 12;
    if (header.size() < at + (wide ? 12 : 8))
        return false;
    *scale = bigEndian(header, at, 4);
    *duration = bigEndian(header, at + 4, wide ? 8 : 4);
    return *scale > 0;
}

enum Verdict { Plays, Hides, Unknown };

// One track's edits against its media: whether they play it on from where
// the first one starts, once, at its own rate, to its end.
Verdict trackVerdict(QFile &file, const Box &trak, quint64 movieScale)
{
    QList<Box> children;
    if (!boxesIn(file, trak.contents, trak.end, &children))
        return Unknown;
    const Box *edts = childOf(children, "edts");
    const Box *mdia = childOf(children, "mdia");
    if (!mdia)
        return Unknown;
    QList<Box> media;
    if (!boxesIn(file, mdia->contents, mdia->end, &media))
        return Unknown;
    const Box *hdlr = childOf(media, "hdlr");
    const Box *mdhd = childOf(media, "mdhd");
    const QByteArray handler = hdlr ? contentsOf(file, *hdlr) : QByteArray();
    if (handler.size() < 12)
        return Unknown;
    const QByteArray kind = handler.mid(8, 4);
    if ((kind != "vide" && kind != "soun") || !edts)
        return Plays; // no picture or sound, or no edit list: played as it is
    quint64 mediaScale = 0;
    quint64 mediaLength = 0;
    if (!mdhd || !scaleAndDuration(contentsOf(file, *mdhd), &mediaScale, &mediaLength))
        return Unknown;
    QList<Box> edits;
    if (!boxesIn(file, edts->contents, edts->end, &edits))
        return Unknown;
    const Box *elst = childOf(edits, "elst");
    if (!elst)
        return Plays;
    const QByteArray list = contentsOf(file, *elst);
    if (list.size() < 8)
        return Unknown;
    const bool wide = list.at(0) == 1;
    const int entrySize = wide ? 20 : 12;
    const quint64 count = bigEndian(list, 4, 4);
    if (count > quint64((list.size() - 8) / entrySize))
        return Unknown;
    // What rounding between the movie's and the media's clocks gives (a
    // millisecond and a tick of the movie), and for sound a codec's
    // padding at the end, or what a cut of it lets through: a tenth of a
    // second.
    const qint64 slack = kind == "soun" ? qint64(mediaScale / 10)
                                        : qint64(mediaScale / 1000 + (mediaScale + movieScale - 1) / movieScale);
    bool started = false;
    qint64 next = 0; // where in the media the next edit should go on
    bool toTheEnd = false;
    for (quint64 n = 0; n < count; ++n) {
        const int at = 8 + int(n) * entrySize;
        const quint64 length = bigEndian(list, at, wide ? 8 : 4);
        const quint64 rawTime = bigEndian(list, at + (wide ? 8 : 4), wide ? 8 : 4);
        const qint64 time = wide ? qint64(rawTime) : qint64(qint32(quint32(rawTime)));
        const quint64 rate = bigEndian(list, at + (wide ? 16 : 8), 4);
        if (time == -1) {
            // An empty edit: before the media, a delay; after it, a pause.
            if (started)
                return Hides;
            continue;
        }
        if (rate != 0x10000)
            return Hides;
        if (started && qAbs(time - next) > slack)
            return Hides;
        started = true;
        // An edit of no length plays the rest (a fragmented file's).
        toTheEnd = length == 0;
        next = time + qint64(length * mediaScale / movieScale);
    }
    // A fragmented file's media lie outside its movie box: no length here.
    if (started && !toTheEnd && mediaLength > 0 && qint64(mediaLength) - next > slack)
        return Hides;
    return Plays;
}

} // namespace

EditLists::Hiding EditLists::pastStart(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unread;
    // An MP4 or MOV begins with one of these; anything else has no edit list.
    const QByteArray head = file.read(8);
    if (head.size() < 8)
        return Nothing;
    static const QList<QByteArray> opening{"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    if (!opening.contains(head.mid(4, 4)))
        return Nothing;
    QList<Box> top;
    if (!boxesIn(file, 0, file.size(), &top))
        return Unread;
    const Box *moov = childOf(top, "moov");
    if (!moov)
        return Nothing;
    QList<Box> tracks;
    if (!boxesIn(file, moov->contents, moov->end, &tracks))
        return Unread;
    const Box *mvhd = childOf(tracks, "mvhd");
    quint64 movieScale = 0;
    quint64 movieLength = 0;
    if (!mvhd || !scaleAndDuration(contentsOf(file, *mvhd), &movieScale, &movieLength))
        return Unread;
    Hiding hiding = Nothing;
    for (const Box &box : qAsConst(tracks)) {
        if (box.type != "trak")
            continue;
        const Verdict verdict = trackVerdict(file, box, movieScale);
        if (verdict == Hides)
            return Something;
        if (verdict == Unknown)
            hiding = Unread;
    }
    return hiding;
}
