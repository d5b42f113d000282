#include "EditLists.h"

#include "IsoBoxes.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {

using Box = IsoBoxes::Box;

enum Verdict { Plays, Hides, Unknown };

// One track's edits against its media: whether they play it on from where
// the first one starts, once, at its own rate, to its end.
Verdict trackVerdict(QFile &file, const Box &trak, quint64 movieScale)
{
    QList<Box> children;
    if (!IsoBoxes::read(file, trak.contents, trak.end, &children))
        return Unknown;
    const Box *edts = IsoBoxes::child(children, "edts");
    const Box *mdia = IsoBoxes::child(children, "mdia");
    if (!mdia)
        return Unknown;
    QList<Box> media;
    if (!IsoBoxes::read(file, mdia->contents, mdia->end, &media))
        return Unknown;
    const Box *hdlr = IsoBoxes::child(media, "hdlr");
    const Box *mdhd = IsoBoxes::child(media, "mdhd");
    const QByteArray handler = hdlr ? IsoBoxes::contents(file, *hdlr) : QByteArray();
    if (handler.size() < 12)
        return Unknown;
    const QByteArray kind = handler.mid(8, 4);
    if ((kind != "vide" && kind != "soun") || !edts)
        return Plays; // no picture or sound, or no edit list: played as it is
    quint64 mediaScale = 0;
    quint64 mediaLength = 0;
    if (!mdhd || !IsoBoxes::scaleAndDuration(IsoBoxes::contents(file, *mdhd), &mediaScale, &mediaLength))
        return Unknown;
    QList<Box> edits;
    if (!IsoBoxes::read(file, edts->contents, edts->end, &edits))
        return Unknown;
    const Box *elst = IsoBoxes::child(edits, "elst");
    if (!elst)
        return Plays;
    const QByteArray list = IsoBoxes::contents(file, *elst);
    if (list.size() < 8)
        return Unknown;
    const bool wide = list.at(0) == 1;
    const int entrySize = wide ? 20 : 12;
    const quint64 count = IsoBoxes::bigEndian(list, 4, 4);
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
        const quint64 length = IsoBoxes::bigEndian(list, at, wide ? 8 : 4);
        const quint64 rawTime = IsoBoxes::bigEndian(list, at + (wide ? 8 : 4), wide ? 8 : 4);
        const qint64 time = wide ? qint64(rawTime) : qint64(qint32(quint32(rawTime)));
        const quint64 rate = IsoBoxes::bigEndian(list, at + (wide ? 16 : 8), 4);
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
    // Anything but an MP4 or MOV has no edit list.
    if (!IsoBoxes::opensAsIso(file))
        return Nothing;
    QList<Box> top;
    if (!IsoBoxes::read(file, 0, file.size(), &top))
        return Unread;
    const Box *moov = IsoBoxes::child(top, "moov");
    if (!moov)
        return Nothing;
    QList<Box> tracks;
    if (!IsoBoxes::read(file, moov->contents, moov->end, &tracks))
        return Unread;
    const Box *mvhd = IsoBoxes::child(tracks, "mvhd");
    quint64 movieScale = 0;
    quint64 movieLength = 0;
    if (!mvhd || !IsoBoxes::scaleAndDuration(IsoBoxes::contents(file, *mvhd), &movieScale, &movieLength))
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
