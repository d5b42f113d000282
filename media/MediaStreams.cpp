#include "MediaStreams.h"

#include "ZNUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

QString lowered(const QJsonValue &value)
{
    return value.toString().trimmed().toLower();
}

// The container's family by its file suffix.
enum Family { Mp4, Matroska, TransportStream, Flv, Other };

Family familyOf(const QString &container)
{
    const QString name = container.trimmed().toLower();
    if (name == QLatin1String("mp4") || name == QLatin1String("m4v") || name == QLatin1String("mov")
        || name == QLatin1String("3gp") || name == QLatin1String("3g2"))
        return Mp4;
    if (name == QLatin1String("mkv") || name == QLatin1String("matroska") || name == QLatin1String("webm"))
        return Matroska;
    // An MPG result is a transport stream (ZNProcessManager::muxerForContainer).
    if (name == QLatin1String("ts") || name == QLatin1String("mpegts") || name == QLatin1String("mpg")
        || name == QLatin1String("mpeg") || name == QLatin1String("m2ts"))
        return TransportStream;
    if (name == QLatin1String("flv"))
        return Flv;
    return Other; // avi, wmv/asf, ...: video and audio only
}

// Subtitles Matroska carries as they are (text and picture ones); other
// text subtitles are written as SubRip there. XSUB pictures it has not.
bool matroskaCopies(const QString &codec)
{
    static const QSet<QString> kept{QStringLiteral("subrip"),       QStringLiteral("srt"),
                                    QStringLiteral("ass"),          QStringLiteral("ssa"),
                                    QStringLiteral("webvtt"),       QStringLiteral("text"),
                                    QStringLiteral("dvd_subtitle"), QStringLiteral("hdmv_pgs_subtitle"),
                                    QStringLiteral("dvb_subtitle")};
    return kept.contains(codec);
}

// A language tag that says something ("und" says nothing).
QString languageOf(const MediaStreams::Stream &stream)
{
    return stream.language == QLatin1String("und") ? QString() : stream.language;
}

// Matches the wanted streams in order against the present ones: each
// wanted stream takes the next present one of a compatible language (the
// same, or either unknown). The wanted ones left over are missing.
QList<int> unmatched(const QList<MediaStreams::Stream> &wanted, const QList<MediaStreams::Stream> &present)
{
    QList<int> missing;
    int next = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        const QString language = languageOf(wanted.at(i));
        int found = -1;
        for (int j = next; j < present.size(); ++j) {
            const QString other = languageOf(present.at(j));
            if (language.isEmpty() || other.isEmpty() || language == other) {
                found = j;
                break;
            }
        }
        if (found < 0)
            missing << i;
        else
            next = found + 1;
    }
    return missing;
}

} // namespace

MediaStreams::Probe MediaStreams::probe(const QString &path, QList<Stream> *streams)
{
    QByteArray output;
    const bool answered = ZNUtil::runFfprobe(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=index,codec_type,codec_name:stream_tags=language,title:stream_disposition="
                        "attached_pic"),
         QStringLiteral("-of"), QStringLiteral("json"), path},
        &output);
    if (streams)
        streams->clear();
    if (!answered)
        return NoAnswer;
    const QJsonArray list = QJsonDocument::fromJson(output).object().value(QStringLiteral("streams")).toArray();
    QList<Stream> found;
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        Stream stream;
        stream.index = object.value(QStringLiteral("index")).toInt(-1);
        stream.type = lowered(object.value(QStringLiteral("codec_type")));
        stream.codec = lowered(object.value(QStringLiteral("codec_name")));
        const QJsonObject tags = object.value(QStringLiteral("tags")).toObject();
        stream.language = lowered(tags.value(QStringLiteral("language")));
        stream.title = tags.value(QStringLiteral("title")).toString();
        stream.attachedPicture =
            object.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0;
        if (stream.index >= 0)
            found << stream;
    }
    if (streams)
        *streams = found;
    return found.isEmpty() ? Unreadable : Read;
}

QList<MediaStreams::Stream> MediaStreams::ofType(const QList<Stream> &streams, const QString &type)
{
    QList<Stream> result;
    for (const Stream &stream : streams) {
        if (stream.type == type && !(type == QLatin1String("video") && stream.attachedPicture))
            result << stream;
    }
    return result;
}

bool MediaStreams::isTextSubtitle(const QString &codec)
{
    static const QSet<QString> texts{
        QStringLiteral("subrip"),   QStringLiteral("srt"),       QStringLiteral("ass"),
        QStringLiteral("ssa"),      QStringLiteral("webvtt"),    QStringLiteral("mov_text"),
        QStringLiteral("text"),     QStringLiteral("microdvd"),  QStringLiteral("subviewer"),
        QStringLiteral("subviewer1"), QStringLiteral("jacosub"), QStringLiteral("realtext"),
        QStringLiteral("sami"),     QStringLiteral("stl"),       QStringLiteral("mpl2"),
        QStringLiteral("pjs"),      QStringLiteral("vplayer")};
    return texts.contains(codec);
}

bool MediaStreams::containerHolds(const QString &container, const Stream &stream, QString *codec)
{
    QString how = QStringLiteral("copy");
    bool holds = false;
    const Family family = familyOf(container);
    if (stream.type == QLatin1String("video") || stream.type == QLatin1String("audio")) {
        holds = true;
    } else if (stream.type == QLatin1String("subtitle")) {
        switch (family) {
        case Mp4:
            holds = isTextSubtitle(stream.codec);
            if (stream.codec != QLatin1String("mov_text"))
                how = QStringLiteral("mov_text");
            break;
        case Matroska:
            holds = matroskaCopies(stream.codec) || isTextSubtitle(stream.codec);
            if (!matroskaCopies(stream.codec))
                how = QStringLiteral("srt");
            break;
        case TransportStream:
            holds = stream.codec == QLatin1String("dvb_subtitle") || stream.codec == QLatin1String("dvb_teletext");
            break;
        case Flv:
        case Other:
            break;
        }
    }
    if (codec)
        *codec = holds ? how : QString();
    return holds;
}

int MediaStreams::audioLimit(const QString &container)
{
    return familyOf(container) == Flv ? 1 : -1;
}

QStringList MediaStreams::mapArguments(const QList<Stream> &streams, const QString &container, int input)
{
    QStringList arguments;
    const auto map = [&](const Stream &stream) {
        arguments << QStringLiteral("-map") << QStringLiteral("%1:%2").arg(input).arg(stream.index);
    };
    const QList<Stream> video = ofType(streams, QStringLiteral("video"));
    if (!video.isEmpty())
        map(video.first());
    const int limit = audioLimit(container);
    int audio = 0;
    for (const Stream &stream : ofType(streams, QStringLiteral("audio"))) {
        if (limit >= 0 && audio >= limit)
            break;
        map(stream);
        ++audio;
    }
    for (const Stream &stream : ofType(streams, QStringLiteral("subtitle"))) {
        if (containerHolds(container, stream))
            map(stream);
    }
    return arguments;
}

QStringList MediaStreams::subtitleCodecArguments(const QList<Stream> &streams, const QString &container,
                                                 int firstSubtitle)
{
    QStringList arguments;
    int number = firstSubtitle;
    for (const Stream &stream : ofType(streams, QStringLiteral("subtitle"))) {
        QString codec;
        if (!containerHolds(container, stream, &codec))
            continue;
        if (codec != QLatin1String("copy"))
            arguments << QStringLiteral("-c:s:%1").arg(number) << codec;
        ++number;
    }
    return arguments;
}

QString MediaStreams::describe(const Stream &stream, int numberInType)
{
    QStringList details;
    if (!languageOf(stream).isEmpty())
        details << languageOf(stream);
    if (!stream.title.trimmed().isEmpty())
        details << stream.title.trimmed();
    const QString head = QStringLiteral("%1 %2").arg(stream.type).arg(numberInType);
    return details.isEmpty() ? head : QStringLiteral("%1 (%2)").arg(head, details.join(QStringLiteral(", ")));
}

QStringList MediaStreams::lackedBy(const QList<Stream> &source, const QList<Stream> &result, const QString &container)
{
    QStringList lacking;
    QList<Stream> audio = ofType(source, QStringLiteral("audio"));
    const int limit = audioLimit(container);
    if (limit >= 0 && audio.size() > limit)
        audio = audio.mid(0, limit);
    for (int i : unmatched(audio, ofType(result, QStringLiteral("audio"))))
        lacking << describe(audio.at(i), i + 1);
    const QList<Stream> allSubtitles = ofType(source, QStringLiteral("subtitle"));
    QList<Stream> subtitles;
    QList<int> numbers;
    for (int i = 0; i < allSubtitles.size(); ++i) {
        if (containerHolds(container, allSubtitles.at(i))) {
            subtitles << allSubtitles.at(i);
            numbers << i + 1;
        }
    }
    for (int i : unmatched(subtitles, ofType(result, QStringLiteral("subtitle"))))
        lacking << describe(subtitles.at(i), numbers.at(i));
    return lacking;
}
