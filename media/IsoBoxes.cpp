/*
 * Walks the boxes of an MP4 or MOV file one level at a time, seeking from header to header so that
 * media is skipped, not loaded. A caller lists a range with read(), picks a box with child(), then
 * lists that box's own range or loads its bytes with contents(). Numbers in those bytes are
 * decoded by bigEndian().
 */
#include "IsoBoxes.h"

#include <QFile>

bool IsoBoxes::opensAsIso(QFile &file)
{
    if (!file.seek(0))
        return false;
    const QByteArray head = file.read(8);
    if (head.size() < 8)
        return false;
    static const QList<QByteArray> opening{"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    return opening.contains(head.mid(4, 4));
}

bool IsoBoxes::read(QFile &file, qint64 from, qint64 to, QList<Box> *boxes, bool lastMayRunOver, bool *ranOver)
{
    boxes->clear();
    if (ranOver)
        *ranOver = false;
    // Fewer than 8 bytes left cannot hold a header and are ignored. On failure the boxes already
    // found stay in the list.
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
        // The size counts the header too: a smaller one, say 4, would put the next box inside this
        // one. The upper bound keeps the sum with at within qint64.
        if (size < quint64(box.contents - at) || size > (quint64(1) << 62))
            return false;
        if (size > quint64(to - at)) {
            if (!lastMayRunOver)
                return false;
            box.end = at + qint64(size);
            *boxes << box;
            if (ranOver)
                *ranOver = true;
            return true;
        }
        box.end = at + qint64(size);
        *boxes << box;
        at = box.end;
    }
    return true;
}

const IsoBoxes::Box *IsoBoxes::child(const QList<Box> &boxes, const char *type)
{
    // The pointer goes into the caller's list, so it holds only while that list lives unchanged.
    for (const Box &box : boxes) {
        if (box.type == type)
            return &box;
    }
    return nullptr;
}

QByteArray IsoBoxes::contents(QFile &file, const Box &box, qint64 limit)
{
    const qint64 size = box.end - box.contents;
    if (size <= 0 || size > limit || !file.seek(box.contents))
        return QByteArray();
    const QByteArray bytes = file.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

bool IsoBoxes::scaleAndDuration(const QByteArray &header, quint64 *scale, quint64 *duration)
{
    if (header.isEmpty())
        return false;
    // Version 1 has 8-byte dates, so the scale sits at 4 + 8 + 8 = 20, else at 4 + 4 + 4 = 12.
    const bool wide = header.at(0) == 1;
    const int at = wide ? 20 : 12;
    if (header.size() < at + (wide ? 12 : 8))
        return false;
    *scale = bigEndian(header, at, 4);
    *duration = bigEndian(header, at + 4, wide ? 8 : 4);
    // Callers divide by the scale, so zero counts as failure.
    return *scale > 0;
}

// The caller must make sure that at + size lies within bytes. Bytes 00 00 01 02 give 258.
quint64 IsoBoxes::bigEndian(const QByteArray &bytes, int at, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}
