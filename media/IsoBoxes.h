#pragma once

#include <QByteArray>
#include <QList>

class QFile;

// The boxes of an MP4 or MOV file, read by their headers alone: what the
// file says of itself (its movie box: its tracks, their edits, their
// index of samples) without reading its media.
class IsoBoxes
{
public:
    // One box: where it begins, where its contents begin and where it
    // ends (as its header says: past the end of the file, when the file
    // was cut short inside it).
    struct Box
    {
        QByteArray type;
        qint64 at = 0;
        qint64 contents = 0;
        qint64 end = 0;
    };

    // Whether the file begins as an MP4 or MOV does (with one of the boxes
    // such a file opens with).
    static bool opensAsIso(QFile &file);
    // Reads the boxes between from and to. False when the file could not
    // be read or a box does not fit where it lies; with lastMayRunOver, the
    // last box may run past `to` (a file cut short inside it), which sets
    // *ranOver (when given).
    static bool read(QFile &file, qint64 from, qint64 to, QList<Box> *boxes, bool lastMayRunOver = false,
                     bool *ranOver = nullptr);
    // The first box of the type among boxes; null when there is none.
    static const Box *child(const QList<Box> &boxes, const char *type);
    // The contents of a box of at most `limit` bytes; empty when it could
    // not be read or is larger.
    static QByteArray contents(QFile &file, const Box &box, qint64 limit = qint64(1) << 24);
    // A media header's (or movie header's) time scale and duration, after
    // its version, flags and two dates (of 32 bits in version 0, else 64).
    static bool scaleAndDuration(const QByteArray &header, quint64 *scale, quint64 *duration);
    // The unsigned number of `size` bytes, most significant first, at `at`.
    static quint64 bigEndian(const QByteArray &bytes, int at, int size);

private:
    IsoBoxes() = delete;
};
