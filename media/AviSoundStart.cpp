#include "AviSoundStart.h"

#include "PlatformFiles.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace {

// Where the stream header of each audio stream lies in the file: the
// offset of its data (after the chunk's id and size).
struct AudioHeader
{
    qint64 offset = 0;
    quint32 scale = 0;
    quint32 rate = 0;
    quint32 start = 0;
};

quint32 le32(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + at));
}

// Walks the chunks of data[begin, end): a LIST chunk of the kind "hdrl" or
// "strl" is entered, a "strh" chunk of sound is noted.
void walk(const QByteArray &data, int begin, int end, QList<AudioHeader> *found)
{
    int at = begin;
    while (at + 8 <= end) {
        const QByteArray id = data.mid(at, 4);
        const quint32 size = le32(data, at + 4);
        const int body = at + 8;
        if (size > quint32(end - body))
            return;
        if (id == "LIST" && size >= 4) {
            const QByteArray kind = data.mid(body, 4);
            if (kind == "hdrl" || kind == "strl")
                walk(data, body + 4, body + int(size), found);
        } else if (id == "strh" && size >= 32 && data.mid(body, 4) == "auds") {
            AudioHeader header;
            header.offset = body;
            header.scale = le32(data, body + 20);
            header.rate = le32(data, body + 24);
            header.start = le32(data, body + 28);
            *found << header;
        }
        at = body + int(size) + int(size & 1);
    }
}

// The audio stream headers of the file, in order; false when it is no AVI.
bool readHeaders(QFile &file, QList<AudioHeader> *found)
{
    // The headers come first, in the "hdrl" list right after the RIFF head.
    const QByteArray head = file.read(1 << 20);
    if (head.size() < 12 || head.left(4) != "RIFF" || head.mid(8, 4) != "AVI ")
        return false;
    walk(head, 12, head.size(), found);
    return true;
}

} // namespace

bool AviSoundStart::setStarts(const QString &path, const QList<double> &seconds)
{
    if (!PlatformFiles::isPlainFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QList<AudioHeader> headers;
    if (!readHeaders(file, &headers) || headers.size() != seconds.size())
        return false;
    for (int i = 0; i < headers.size(); ++i) {
        const AudioHeader &header = headers.at(i);
        if (seconds.at(i) < 0 || header.scale == 0 || header.rate == 0)
            continue;
        const double units = std::round(seconds.at(i) * header.rate / header.scale);
        uchar bytes[4];
        qToLittleEndian<quint32>(quint32(qMax(0.0, units)), bytes);
        if (!file.seek(header.offset + 28) || file.write(reinterpret_cast<const char *>(bytes), 4) != 4)
            return false;
    }
    return file.flush() && file.error() == QFileDevice::NoError;
}

QList<double> AviSoundStart::starts(const QString &path)
{
    QList<double> result;
    QFile file(path);
    if (!PlatformFiles::isPlainFile(path) || !file.open(QIODevice::ReadOnly))
        return result;
    QList<AudioHeader> headers;
    if (!readHeaders(file, &headers))
        return result;
    for (const AudioHeader &header : qAsConst(headers))
        result << (header.rate ? double(header.start) * header.scale / header.rate : 0.0);
    return result;
}
