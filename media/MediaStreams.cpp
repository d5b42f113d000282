#include "MediaStreams.h"

#include "ZNUtil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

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
    // An MPG or VOB result is a transport stream (ZNProcessManager::muxerForContainer).
    if (name == QLatin1String("ts") || name == QLatin1String("mpegts") || name == QLatin1String("mpg")
        || name == QLatin1String("mpeg") || name == QLatin1String("vob") || name == QLatin1String("m2ts")
        || name == QLatin1String("mts"))
        return TransportStream;
    if (name == QLatin1String("flv"))
        return Flv;
    return Other; // avi, wmv/asf, ...: video and audio only
}

// WebM is Matroska without attachments.
bool isWebm(const QString &container)
{
    return container.trimmed().toLower() == QLatin1String("webm");
}

// Covers ffmpeg writes as cover art ("covr"): in MP4 and M4V only, JPEG,
// PNG and BMP pictures.
bool mp4KeepsCover(const QString &container, const QString &codec)
{
    const QString name = container.trimmed().toLower();
    if (name != QLatin1String("mp4") && name != QLatin1String("m4v"))
        return false;
    return codec == QLatin1String("mjpeg") || codec == QLatin1String("png") || codec == QLatin1String("bmp");
}

// Covers Matroska keeps as attachments (pictures a reader shows as covers
// again): JPEG and PNG.
bool matroskaAttachesCover(const QString &container, const QString &codec)
{
    if (familyOf(container) != Matroska || isWebm(container))
        return false;
    return codec == QLatin1String("mjpeg") || codec == QLatin1String("png");
}

// A data track of the file's own: no timecode track (its timecode is the
// file's), no text track that MP4 and MOV keep their chapters in (ffmpeg
// reads one as data), nothing a broadcast sends beside its programmes for
// the receiver (its programme guide, its cue messages) and nothing of the
// container's own structure (a DVD's navigation packets, a broadcast's
// private sections), which a muxer of the container writes anew.
bool isOwnData(const MediaStreams::Stream &stream)
{
    if (stream.type != QLatin1String("data") || stream.structure)
        return false;
    if (stream.codecTag == QLatin1String("tmcd") || stream.codecTag == QLatin1String("text"))
        return false;
    return stream.codec != QLatin1String("epg") && stream.codec != QLatin1String("scte_35")
           && stream.codec != QLatin1String("dvd_nav_packet");
}

// A camera's own metadata track, as cameras and phones write it into MP4
// and MOV: an action camera's telemetry and its description ("gpmd",
// "fdsc"), camera motion ("camm"), a phone's timed metadata ("mebx"), a
// camcorder's real-time metadata ("rtmd"), a drone's ("djmd", "dbgi").
bool isCameraData(const MediaStreams::Stream &stream)
{
    static const QSet<QString> tags{QStringLiteral("gpmd"), QStringLiteral("fdsc"), QStringLiteral("camm"),
                                    QStringLiteral("mebx"), QStringLiteral("rtmd"), QStringLiteral("djmd"),
                                    QStringLiteral("dbgi")};
    return tags.contains(stream.codecTag);
}

// Whether a data stream of a file of the format (ffprobe's format_name) is
// part of the container's structure: a DVD's navigation packets in any
// file, and in an MPEG transport or program stream what ffmpeg knows no
// reader of ("bin_data": a broadcast's private data and sections, its
// interactive services' carousels). A muxer of the container writes its
// own structure anew; nobody reads those as a track of the film.
bool isStructure(const MediaStreams::Stream &stream, const QString &format)
{
    if (stream.type != QLatin1String("data"))
        return false;
    if (stream.codec == QLatin1String("dvd_nav_packet"))
        return true;
    const QStringList names = format.split(QLatin1Char(','));
    const bool mpegStream = names.contains(QLatin1String("mpegts")) || names.contains(QLatin1String("mpeg"))
                            || names.contains(QLatin1String("vob"));
    return mpegStream && (stream.codec == QLatin1String("bin_data") || stream.codec.isEmpty());
}

// A subtitle made of pictures (DVD, Blu-ray, DVB, XSUB).
bool isPictureSubtitle(const QString &codec)
{
    return !MediaStreams::isTextSubtitle(codec);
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

// Codecs of a moving picture that ffmpeg copies into a file of the
// container and reads back from it as they were (a film's second angle
// goes as it is).
bool holdsPicture(const QString &container, const QString &codec)
{
    const QString name = container.trimmed().toLower();
    static const QSet<QString> common{QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("mpeg4"),
                                      QStringLiteral("mpeg2video"), QStringLiteral("mpeg1video"),
                                      QStringLiteral("mjpeg")};
    if (name == QLatin1String("mp4"))
        return common.contains(codec) || codec == QLatin1String("vp9") || codec == QLatin1String("av1");
    if (name == QLatin1String("mov"))
        return common.contains(codec) || codec == QLatin1String("prores") || codec == QLatin1String("dnxhd");
    if (name == QLatin1String("3gp") || name == QLatin1String("3g2"))
        return codec == QLatin1String("h264") || codec == QLatin1String("mpeg4") || codec == QLatin1String("h263");
    if (isWebm(container))
        return codec == QLatin1String("vp8") || codec == QLatin1String("vp9") || codec == QLatin1String("av1");
    if (familyOf(container) == Matroska)
        return !codec.isEmpty();
    if (familyOf(container) == TransportStream)
        return codec == QLatin1String("h264") || codec == QLatin1String("hevc") || codec == QLatin1String("mpeg4")
               || codec == QLatin1String("mpeg2video") || codec == QLatin1String("mpeg1video");
    // M4V (a single elementary stream), AVI, WMV, FLV: the film's picture alone.
    return false;
}

// A picture's transfer of HDR: PQ (HDR10, Dolby Vision's base) or HLG.
bool isHdrTransfer(const QString &transfer)
{
    return transfer == QLatin1String("smpte2084") || transfer == QLatin1String("arib-std-b67");
}

// The HDR metadata a side data's type names (a stream's or a frame's, as
// ffprobe names them): a mastering display, a content light level, Dolby
// Vision's configuration or its data, HDR10+.
void takeSideData(const QJsonValue &list, MediaStreams::Stream *picture)
{
    for (const QJsonValue &entry : list.toArray()) {
        const QString type = entry.toObject().value(QStringLiteral("side_data_type")).toString().toLower();
        if (type.contains(QLatin1String("mastering display")))
            picture->masteringDisplay = true;
        else if (type.contains(QLatin1String("content light level")))
            picture->lightLevel = true;
        else if (type.contains(QLatin1String("dovi")) || type.contains(QLatin1String("dolby vision")))
            picture->dolbyVision = true;
        else if (type.contains(QLatin1String("hdr10+")))
            picture->hdr10Plus = true;
    }
}

// A colour tag of a picture as ffprobe gives it: "" for one it does not
// know or that says nothing.
QString colourTag(const QJsonValue &value)
{
    const QString tag = value.toString().trimmed().toLower();
    return tag == QLatin1String("unknown") || tag == QLatin1String("unspecified") || tag == QLatin1String("reserved")
               ? QString()
               : tag;
}

// How many packets of each moving picture the read of its frames takes:
// enough to meet the first key frame of a recording begun inside a GOP.
const int kFramePacketsRead = 60;

// What the key frames at the start of the file's moving pictures carry of
// HDR (an H.265 picture keeps its mastering display and light level in
// the frames, and so do HDR10+ and Dolby Vision their data): one ffprobe
// run, which reads the first packets of those pictures and decodes their
// key frames alone. False when ffprobe gave no answer.
bool readFrameMetadata(const QString &path, QList<MediaStreams::Stream> *streams)
{
    int pictures = 0;
    for (const MediaStreams::Stream &stream : qAsConst(*streams))
        pictures += stream.type == QLatin1String("video") && !stream.attachedPicture ? 1 : 0;
    QByteArray output;
    const bool answered = ZNUtil::runFfprobe(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("V"),
         QStringLiteral("-skip_frame"), QStringLiteral("nokey"), QStringLiteral("-read_intervals"),
         QStringLiteral("%+#%1").arg(kFramePacketsRead * qMax(1, pictures)), QStringLiteral("-show_entries"),
         QStringLiteral("frame=stream_index:frame_side_data=side_data_type"), QStringLiteral("-of"),
         QStringLiteral("json"), path},
        &output);
    if (!answered)
        return false;
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return false;
    for (const QJsonValue &value : document.object().value(QStringLiteral("frames")).toArray()) {
        const QJsonObject frame = value.toObject();
        const int index = frame.value(QStringLiteral("stream_index")).toInt(-1);
        for (MediaStreams::Stream &stream : *streams) {
            if (stream.index == index)
                takeSideData(frame.value(QStringLiteral("side_data_list")), &stream);
        }
    }
    return true;
}

// A language tag that says something ("und" says nothing).
QString languageOf(const MediaStreams::Stream &stream)
{
    return stream.language == QLatin1String("und") ? QString() : stream.language;
}

// Matches the wanted streams in order against the present ones: each
// wanted stream takes the next present one that fits it (fits() and a
// compatible language: the same, or either unknown). For each wanted one,
// the index of the present one it took; -1 for those left over (missing).
template <typename Fits>
QList<int> matched(const QList<MediaStreams::Stream> &wanted, const QList<MediaStreams::Stream> &present, Fits fits)
{
    QList<int> taken;
    int next = 0;
    for (int i = 0; i < wanted.size(); ++i) {
        const QString language = languageOf(wanted.at(i));
        int found = -1;
        for (int j = next; j < present.size(); ++j) {
            const QString other = languageOf(present.at(j));
            if ((language.isEmpty() || other.isEmpty() || language == other) && fits(wanted.at(i), present.at(j))) {
                found = j;
                break;
            }
        }
        taken << found;
        if (found >= 0)
            next = found + 1;
    }
    return taken;
}

// A tag of the object, whatever the case of its key (Matroska writes most
// keys in capitals: "LOCATION"); "" when none.
QString tagOf(const QJsonObject &tags, const QString &key)
{
    const QJsonValue exact = tags.value(key);
    if (exact.isString())
        return exact.toString().trimmed();
    for (auto it = tags.constBegin(); it != tags.constEnd(); ++it) {
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString().trimmed();
    }
    return QString();
}

// The same moment, as far as the coarser of the two records it: MP4
// keeps whole seconds.
bool sameMoment(const QString &a, const QString &b)
{
    const QDateTime first = QDateTime::fromString(a, Qt::ISODateWithMs);
    const QDateTime second = QDateTime::fromString(b, Qt::ISODateWithMs);
    if (!first.isValid() || !second.isValid())
        return a == b;
    return std::llabs(first.msecsTo(second)) < 1000;
}

// The latitude and longitude of an ISO 6709 place in decimal degrees
// ("+37.3349-122.0090+040.000/"); false for another form.
bool coordinatesOf(const QString &place, double *latitude, double *longitude)
{
    static const QRegularExpression form(QStringLiteral("^([+-]\\d+(?:\\.\\d+)?)([+-]\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = form.match(place.trimmed());
    if (!match.hasMatch())
        return false;
    bool latitudeRead = false;
    bool longitudeRead = false;
    *latitude = match.captured(1).toDouble(&latitudeRead);
    *longitude = match.captured(2).toDouble(&longitudeRead);
    return latitudeRead && longitudeRead;
}

// The same place: the same coordinates to the fourth decimal (what MP4
// writes back), else the same text.
bool samePlace(const QString &a, const QString &b)
{
    double latitudeA = 0;
    double longitudeA = 0;
    double latitudeB = 0;
    double longitudeB = 0;
    if (coordinatesOf(a, &latitudeA, &longitudeA) && coordinatesOf(b, &latitudeB, &longitudeB))
        return std::fabs(latitudeA - latitudeB) < 1e-4 && std::fabs(longitudeA - longitudeB) < 1e-4;
    return a.trimmed() == b.trimmed();
}

// The places a file names, by either key.
QStringList placesOf(const MediaStreams::Content &content)
{
    QStringList places;
    if (!content.location.isEmpty())
        places << content.location;
    if (!content.appleLocation.isEmpty())
        places << content.appleLocation;
    return places;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("ZNMainWindow", text);
}

// The name of a language, as users know it, by its ISO 639 code (either
// three-letter form, or the two-letter one); the code itself for one not
// listed here.
QString languageName(const QString &code)
{
    struct Known
    {
        const char *codes;
        const char *name;
    };
    static const Known known[] = {
        {"eng en", QT_TRANSLATE_NOOP("ZNMainWindow", "English")},
        {"chi zho zh", QT_TRANSLATE_NOOP("ZNMainWindow", "Chinese")},
        {"yue", QT_TRANSLATE_NOOP("ZNMainWindow", "Cantonese")},
        {"jpn ja", QT_TRANSLATE_NOOP("ZNMainWindow", "Japanese")},
        {"kor ko", QT_TRANSLATE_NOOP("ZNMainWindow", "Korean")},
        {"ger deu de", QT_TRANSLATE_NOOP("ZNMainWindow", "German")},
        {"fre fra fr", QT_TRANSLATE_NOOP("ZNMainWindow", "French")},
        {"spa es", QT_TRANSLATE_NOOP("ZNMainWindow", "Spanish")},
        {"ita it", QT_TRANSLATE_NOOP("ZNMainWindow", "Italian")},
        {"por pt", QT_TRANSLATE_NOOP("ZNMainWindow", "Portuguese")},
        {"rus ru", QT_TRANSLATE_NOOP("ZNMainWindow", "Russian")},
        {"ara ar", QT_TRANSLATE_NOOP("ZNMainWindow", "Arabic")},
        {"hin hi", QT_TRANSLATE_NOOP("ZNMainWindow", "Hindi")},
        {"tha th", QT_TRANSLATE_NOOP("ZNMainWindow", "Thai")},
        {"vie vi", QT_TRANSLATE_NOOP("ZNMainWindow", "Vietnamese")},
        {"dut nld nl", QT_TRANSLATE_NOOP("ZNMainWindow", "Dutch")},
    };
    for (const Known &language : known) {
        if (QString::fromLatin1(language.codes).split(QLatin1Char(' ')).contains(code))
            return translated(language.name);
    }
    return code;
}

// An attachment a player draws subtitles with.
bool isFont(const MediaStreams::Stream &stream)
{
    const QString name = stream.fileName.toLower();
    return stream.mimeType.contains(QLatin1String("font")) || name.endsWith(QLatin1String(".ttf"))
           || name.endsWith(QLatin1String(".otf")) || name.endsWith(QLatin1String(".ttc"));
}

// Whether a track of the result is under the name: its title, or in MP4
// and MOV its handler's name (which ffmpeg reads back where it reads no
// title).
bool namedAs(const MediaStreams::Stream &present, const QString &name)
{
    return present.title.trimmed() == name || present.handlerName.trimmed() == name;
}

// What the result's picture shows with less than the source's: fewer bits
// a sample, an HDR transfer or HDR metadata gone; the source's picture
// number `number` (the film's own is 1).
QStringList pictureLacks(const MediaStreams::Stream &wanted, const MediaStreams::Stream &present, int number)
{
    QStringList lacking;
    if (wanted.bits > 8 && present.bits < wanted.bits)
        lacking << (present.bits > 0 ? translated("the %1-bit colour depth (the compressed file's is %2-bit)")
                                           .arg(wanted.bits)
                                           .arg(present.bits)
                                     : translated("the %1-bit colour depth").arg(wanted.bits));
    if (isHdrTransfer(wanted.transfer) && present.transfer != wanted.transfer)
        lacking << translated("the HDR transfer function (%1)")
                       .arg(wanted.transfer == QLatin1String("smpte2084") ? QStringLiteral("PQ")
                                                                           : QStringLiteral("HLG"));
    if (wanted.masteringDisplay && !present.masteringDisplay)
        lacking << translated("the HDR mastering display metadata");
    if (wanted.lightLevel && !present.lightLevel)
        lacking << translated("the HDR content light level");
    if (wanted.dolbyVision && !present.dolbyVision)
        lacking << translated("the Dolby Vision metadata");
    if (wanted.hdr10Plus && !present.hdr10Plus)
        lacking << translated("the HDR10+ dynamic metadata");
    // Of a picture beside the film's, which picture it is.
    if (number > 1) {
        for (QString &lacked : lacking)
            lacked = translated("%1 of %2").arg(lacked, MediaStreams::describe(wanted, number));
    }
    return lacking;
}

} // namespace

MediaStreams::Probe MediaStreams::probe(const QString &path, QList<Stream> *streams)
{
    Content content;
    const Probe read = probeFile(path, &content, false);
    if (streams)
        *streams = content.streams;
    return read;
}

MediaStreams::Probe MediaStreams::probe(const QString &path, Content *content)
{
    return probeFile(path, content, true);
}

bool MediaStreams::mayBeHdr(const Stream &picture)
{
    return isHdrTransfer(picture.transfer) || picture.bits > 8 || picture.dolbyVision;
}

int MediaStreams::bitsOfPixelFormat(const QString &pixelFormat)
{
    const QString name = pixelFormat.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("unknown") || name == QLatin1String("none"))
        return 0;
    // Packed forms named by the bits of a whole pixel.
    static const QRegularExpression wide(QStringLiteral("^(rgb48|bgr48|rgba64|bgra64|ayuv64)(le|be)$"));
    if (wide.match(name).hasMatch())
        return 16;
    // Forms named by their chroma and their depth: p010, p016, p210, y210, ...
    static const QRegularExpression byChroma(QStringLiteral("^[py][0-9](\\d\\d)(le|be)$"));
    QRegularExpressionMatch match = byChroma.match(name);
    if (match.hasMatch())
        return match.captured(1).toInt();
    if (name.startsWith(QLatin1String("nv20")) || name.startsWith(QLatin1String("xv30"))
        || name.startsWith(QLatin1String("v30x")))
        return 10;
    if (name.startsWith(QLatin1String("xv36")))
        return 12;
    // The depth at the end: yuv420p10le, gray12le, x2rgb10le, gbrpf32le, ...
    static const QRegularExpression atEnd(QStringLiteral("(\\d+)(le|be)$"));
    match = atEnd.match(name);
    static const QList<int> depths{9, 10, 12, 14, 16, 32};
    if (match.hasMatch() && depths.contains(match.captured(1).toInt()))
        return match.captured(1).toInt();
    // yuv420p, yuvj420p, nv12, rgb24, bgra, pal8, rgb565le, ...: 8 bits or fewer.
    return 8;
}

MediaStreams::Probe MediaStreams::probeFile(const QString &path, Content *content, bool pictureFrames)
{
    QByteArray output;
    const bool answered = ZNUtil::runFfprobe(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=index,codec_type,codec_name,codec_tag_string,channels,channel_layout,pix_fmt,"
                        "bits_per_raw_sample,color_primaries,color_transfer,color_space:"
                        "stream_tags=language,title,filename,mimetype,timecode,handler_name:"
                        "stream_disposition=attached_pic:stream_side_data=side_data_type:format=format_name:"
                        "format_tags:chapter=id"),
         QStringLiteral("-of"), QStringLiteral("json"), path},
        &output);
    Content found;
    if (content)
        *content = found;
    if (!answered)
        return NoAnswer;
    // What cannot be read as ffprobe's whole report is no answer either.
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(output, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return NoAnswer;
    const QJsonObject root = document.object();
    const QJsonArray list = root.value(QStringLiteral("streams")).toArray();
    // The timecode of the picture, else of a timecode track that names no
    // picture (ffmpeg lists such a track as a data stream with the tag).
    QString pictureTimecode;
    QString trackTimecode;
    bool pictureSeen = false;
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        Stream stream;
        stream.index = object.value(QStringLiteral("index")).toInt(-1);
        stream.type = lowered(object.value(QStringLiteral("codec_type")));
        stream.codec = lowered(object.value(QStringLiteral("codec_name")));
        stream.codecTag = lowered(object.value(QStringLiteral("codec_tag_string")));
        const QJsonObject tags = object.value(QStringLiteral("tags")).toObject();
        stream.language = lowered(tags.value(QStringLiteral("language")));
        stream.title = tags.value(QStringLiteral("title")).toString();
        stream.fileName = tags.value(QStringLiteral("filename")).toString().trimmed();
        stream.mimeType = lowered(tags.value(QStringLiteral("mimetype")));
        stream.handlerName = tags.value(QStringLiteral("handler_name")).toString().trimmed();
        stream.channels = object.value(QStringLiteral("channels")).toInt(0);
        stream.channelLayout = object.value(QStringLiteral("channel_layout")).toString().trimmed();
        if (stream.channelLayout == QLatin1String("unknown"))
            stream.channelLayout.clear();
        stream.attachedPicture =
            object.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() != 0;
        if (stream.type == QLatin1String("video") && !stream.attachedPicture) {
            // A picture's depth by its pixels; by the decoder's word where
            // ffprobe names no pixel format.
            stream.bits = bitsOfPixelFormat(object.value(QStringLiteral("pix_fmt")).toString());
            if (stream.bits == 0)
                stream.bits = object.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
            stream.colorPrimaries = colourTag(object.value(QStringLiteral("color_primaries")));
            stream.transfer = colourTag(object.value(QStringLiteral("color_transfer")));
            stream.colorSpace = colourTag(object.value(QStringLiteral("color_space")));
            takeSideData(object.value(QStringLiteral("side_data_list")), &stream);
        }
        const QString timecode = tagOf(tags, QStringLiteral("timecode"));
        if (stream.type == QLatin1String("video") && !stream.attachedPicture) {
            if (!pictureSeen)
                pictureTimecode = timecode;
            pictureSeen = true;
        } else if (trackTimecode.isEmpty()) {
            trackTimecode = timecode;
        }
        if (stream.index >= 0)
            found.streams << stream;
    }
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    // Matroska keeps its tracks' titles, the QuickTime family ("mov,mp4,
    // m4a,3gp,3g2,mj2") the names of their handlers.
    const QString formatName = lowered(format.value(QStringLiteral("format_name")));
    for (Stream &stream : found.streams)
        stream.structure = isStructure(stream, formatName);
    found.keepsTrackNames = formatName.contains(QLatin1String("matroska")) || formatName.contains(QLatin1String("mov"));
    found.make = tagOf(tags, QStringLiteral("com.apple.quicktime.make"));
    found.model = tagOf(tags, QStringLiteral("com.apple.quicktime.model"));
    found.creationTime = tagOf(tags, QStringLiteral("creation_time"));
    found.location = tagOf(tags, QStringLiteral("location"));
    found.appleLocation = tagOf(tags, QStringLiteral("com.apple.quicktime.location.ISO6709"));
    found.title = tagOf(tags, QStringLiteral("title"));
    found.chapters = root.value(QStringLiteral("chapters")).toArray().size();
    found.timecode = !pictureTimecode.isEmpty() ? pictureTimecode
                     : !trackTimecode.isEmpty() ? trackTimecode
                                                : tagOf(tags, QStringLiteral("timecode"));
    const bool any = !found.streams.isEmpty();
    // What an HDR picture carries in its frames: one short run more, for
    // such a file alone. One that could not run is no answer either.
    bool hdr = false;
    for (const Stream &stream : qAsConst(found.streams))
        hdr = hdr || (stream.type == QLatin1String("video") && !stream.attachedPicture && mayBeHdr(stream));
    if (pictureFrames && hdr && !readFrameMetadata(path, &found.streams))
        return NoAnswer;
    if (content)
        *content = found;
    return any ? Read : Unreadable;
}

QList<MediaStreams::Stream> MediaStreams::ofType(const QList<Stream> &streams, const QString &type)
{
    QList<Stream> result;
    const bool covers = type == QLatin1String("cover");
    for (const Stream &stream : streams) {
        if (covers ? stream.type == QLatin1String("video") && stream.attachedPicture
                   : stream.type == type && !(type == QLatin1String("video") && stream.attachedPicture)
                         && (type != QLatin1String("data") || isOwnData(stream)))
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
    if (stream.type == QLatin1String("video") && stream.attachedPicture) {
        holds = mp4KeepsCover(container, stream.codec) || matroskaAttachesCover(container, stream.codec);
        if (family == Matroska)
            how = QStringLiteral("attach");
    } else if (stream.type == QLatin1String("video")) {
        holds = holdsPicture(container, stream.codec);
    } else if (stream.type == QLatin1String("audio")) {
        holds = true;
    } else if (stream.type == QLatin1String("attachment")) {
        holds = family == Matroska && !isWebm(container);
    } else if (stream.type == QLatin1String("data")) {
        // ffmpeg writes a camera's binary metadata into MP4 and MOV as it
        // is; a data track of another kind it writes into none (Matroska
        // refuses them, M4V and 3GP too, a transport stream or an AVI
        // writes what nothing reads as the track it was).
        const QString name = container.trimmed().toLower();
        holds = (name == QLatin1String("mp4") || name == QLatin1String("mov")) && isOwnData(stream)
                && stream.codec == QLatin1String("bin_data") && stream.codecTag == QLatin1String("gpmd");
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

bool MediaStreams::containerHoldsTag(const QString &container, const QString &tag)
{
    const Family family = familyOf(container);
    if (family != Mp4 && family != Matroska)
        return false;
    if (tag == QLatin1String("timecode")) {
        const QString name = container.trimmed().toLower();
        return family == Matroska || name == QLatin1String("mp4") || name == QLatin1String("mov");
    }
    return tag == QLatin1String("creation_time") || tag == QLatin1String("location")
           || tag == QLatin1String("title") || tag == QLatin1String("chapters") || tag == QLatin1String("make");
}

bool MediaStreams::containerHoldsTrackNames(const QString &container)
{
    return familyOf(container) == Matroska || familyOf(container) == Mp4;
}

bool MediaStreams::containerHoldsColour(const QString &container)
{
    // ffmpeg writes MP4's and MOV's colour box ("colr") and Matroska's
    // colour element; not into 3GP or M4V, nor a transport stream, where
    // the picture's own stream alone says it.
    const QString name = container.trimmed().toLower();
    return familyOf(container) == Matroska || name == QLatin1String("mp4") || name == QLatin1String("mov");
}

int MediaStreams::audioLimit(const QString &container)
{
    return familyOf(container) == Flv ? 1 : -1;
}

bool MediaStreams::aacKeepsLayout(const QString &layout)
{
    // AAC's own channel configurations, and those its encoder describes
    // in the stream so that its decoder names them again.
    static const QStringList kept{QStringLiteral("mono"),      QStringLiteral("stereo"),    QStringLiteral("2.1"),
                                  QStringLiteral("3.0"),       QStringLiteral("3.0(back)"), QStringLiteral("4.0"),
                                  QStringLiteral("quad"),      QStringLiteral("quad(side)"), QStringLiteral("5.0"),
                                  QStringLiteral("5.1"),       QStringLiteral("6.0(front)"), QStringLiteral("7.1")};
    return kept.contains(layout.trimmed().toLower());
}

QString MediaStreams::aacLayoutFor(const QString &layout, int channels)
{
    if (aacKeepsLayout(layout) || channels <= 0 || channels > 8)
        return QString();
    // "3.1", "4.1", "5.1(side)", "6.1(back)", "7.1(wide)": a low-frequency
    // channel, which a layout without one would drop.
    static const QRegularExpression withLow(QStringLiteral("^\\d+\\.1(\\(|$)"));
    const bool low = withLow.match(layout.trimmed()).hasMatch();
    if (channels > 6)
        return QStringLiteral("7.1");
    if (channels == 6 || low)
        return QStringLiteral("5.1");
    static const char *const byCount[] = {"mono", "stereo", "3.0", "4.0", "5.0"};
    return QString::fromLatin1(byCount[channels - 1]);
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

QStringList MediaStreams::pictureMapArguments(const QList<Stream> &streams, const QString &container, int input)
{
    QStringList arguments;
    const QList<Stream> pictures = ofType(streams, QStringLiteral("video"));
    for (int i = 1; i < pictures.size(); ++i) {
        if (containerHolds(container, pictures.at(i)))
            arguments << QStringLiteral("-map") << QStringLiteral("%1:%2").arg(input).arg(pictures.at(i).index);
    }
    return arguments;
}

QStringList MediaStreams::dataMapArguments(const QList<Stream> &streams, const QString &container, int input)
{
    QStringList arguments;
    for (const Stream &stream : ofType(streams, QStringLiteral("data"))) {
        if (containerHolds(container, stream))
            arguments << QStringLiteral("-map") << QStringLiteral("%1:%2").arg(input).arg(stream.index);
    }
    return arguments;
}

QStringList MediaStreams::attachmentMapArguments(const QList<Stream> &streams, const QString &container, int input)
{
    QStringList arguments;
    for (const Stream &stream : streams) {
        const bool attachment = stream.type == QLatin1String("attachment");
        const bool cover = stream.type == QLatin1String("video") && stream.attachedPicture;
        QString how;
        if ((attachment || cover) && containerHolds(container, stream, &how) && how == QLatin1String("copy"))
            arguments << QStringLiteral("-map") << QStringLiteral("%1:%2").arg(input).arg(stream.index);
    }
    return arguments;
}

QList<MediaStreams::Stream> MediaStreams::coversToAttach(const QList<Stream> &streams, const QString &container)
{
    QList<Stream> covers;
    for (const Stream &stream : ofType(streams, QStringLiteral("cover"))) {
        QString how;
        if (containerHolds(container, stream, &how) && how == QLatin1String("attach"))
            covers << stream;
    }
    return covers;
}

QString MediaStreams::coverFileName(const Stream &cover, int numberInType)
{
    if (!cover.fileName.isEmpty())
        return cover.fileName;
    const QString suffix = cover.codec == QLatin1String("png") ? QStringLiteral("png") : QStringLiteral("jpg");
    return numberInType <= 1 ? QStringLiteral("cover.%1").arg(suffix)
                             : QStringLiteral("cover_%1.%2").arg(numberInType).arg(suffix);
}

QString MediaStreams::coverMimeType(const Stream &cover)
{
    if (cover.mimeType.startsWith(QLatin1String("image/")))
        return cover.mimeType;
    return cover.codec == QLatin1String("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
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
    const QString language = languageOf(stream).isEmpty() ? QString() : languageName(languageOf(stream));
    const QString title = stream.title.trimmed();
    QString text;
    if (stream.type == QLatin1String("audio"))
        text = language.isEmpty() ? translated("audio track %1").arg(numberInType)
                                  : translated("the %1 audio track").arg(language);
    else if (stream.type == QLatin1String("subtitle"))
        text = language.isEmpty() ? translated("subtitle %1").arg(numberInType)
                                  : translated("the %1 subtitle").arg(language);
    else if (stream.type == QLatin1String("attachment"))
        text = stream.fileName.isEmpty() ? translated("attachment %1").arg(numberInType)
               : isFont(stream)          ? translated("the font %1").arg(stream.fileName)
                                         : translated("the attached file %1").arg(stream.fileName);
    else if (stream.type == QLatin1String("video") && stream.attachedPicture)
        text = numberInType <= 1 ? translated("the cover") : translated("cover %1").arg(numberInType);
    else if (stream.type == QLatin1String("video"))
        text = translated("video track %1").arg(numberInType);
    else if (stream.type == QLatin1String("data"))
        // Known by the name its handler has in the file, which the camera
        // gives it; a camera's metadata without one is the camera's; any
        // other is a data track, numbered.
        text = !stream.handlerName.isEmpty() ? translated("the %1 data track").arg(stream.handlerName)
               : !isCameraData(stream)       ? translated("data track %1").arg(numberInType)
               : numberInType <= 1           ? translated("the camera's data track")
                                             : translated("the camera's data track %1").arg(numberInType);
    else
        text = stream.type + QStringLiteral(" %1").arg(numberInType);
    // A track's own name tells it from another of the same language; its
    // brackets are the interface language's (full-width in Chinese).
    if (!title.isEmpty() && stream.type != QLatin1String("attachment"))
        text = translated("%1 (%2)").arg(text, title);
    return text;
}

QStringList MediaStreams::lackedBy(const Content &source, const Content &result, const QString &container)
{
    QStringList lacking;
    // What the container can hold, when one is named.
    const auto held = [&](const Stream &stream) { return container.isEmpty() || containerHolds(container, stream); };
    const auto heldTag = [&](const char *tag) {
        return container.isEmpty() || containerHoldsTag(container, QLatin1String(tag));
    };
    const auto any = [](const Stream &, const Stream &) { return true; };
    const auto sameKind = [](const Stream &wanted, const Stream &present) {
        return isPictureSubtitle(wanted.codec) == isPictureSubtitle(present.codec);
    };
    const auto sameFile = [](const Stream &wanted, const Stream &present) {
        return wanted.fileName.isEmpty() || present.fileName.isEmpty() || wanted.fileName == present.fileName;
    };
    const auto sameTag = [](const Stream &wanted, const Stream &present) {
        return wanted.codecTag.isEmpty() || present.codecTag.isEmpty() || wanted.codecTag == present.codecTag;
    };
    // The names of tracks count only where the result can keep them.
    const bool namesHeld = container.isEmpty() ? result.keepsTrackNames : containerHoldsTrackNames(container);
    // Each kind in file order (from the from-th on), numbered within it;
    // only the streams the container holds are asked for.
    const auto compare = [&](const QString &type, const auto &fits, int from) {
        QList<Stream> all = ofType(source.streams, type);
        const int limit = container.isEmpty() || type != QLatin1String("audio") ? -1 : audioLimit(container);
        if (limit >= 0 && all.size() > limit)
            all = all.mid(0, limit);
        QList<Stream> wanted;
        QList<int> numbers;
        for (int i = from; i < all.size(); ++i) {
            if (held(all.at(i))) {
                wanted << all.at(i);
                numbers << i + 1;
            }
        }
        const QList<Stream> present = ofType(result.streams, type).mid(from);
        const QList<int> taken = matched(wanted, present, fits);
        for (int i = 0; i < wanted.size(); ++i) {
            if (taken.at(i) < 0) {
                lacking << describe(wanted.at(i), numbers.at(i));
                continue;
            }
            if (namesHeld && !wanted.at(i).title.trimmed().isEmpty()
                && !namedAs(present.at(taken.at(i)), wanted.at(i).title.trimmed())
                && type != QLatin1String("attachment")) {
                // The track is there, but not under its name.
                Stream unnamed = wanted.at(i);
                const QString title = unnamed.title.trimmed();
                unnamed.title.clear();
                lacking << translated("the name \"%1\" of %2").arg(title, describe(unnamed, numbers.at(i)));
            }
            if (type == QLatin1String("video"))
                lacking << pictureLacks(wanted.at(i), present.at(taken.at(i)), numbers.at(i));
        }
    };
    // The film's picture is the first moving one, the one every run keeps
    // and the box compresses: its name where names are kept, and what it
    // shows (its depth, its HDR), which no container puts back but its
    // colour tags.
    const QList<Stream> sourcePicture = ofType(source.streams, QStringLiteral("video"));
    const QList<Stream> resultPicture = ofType(result.streams, QStringLiteral("video"));
    const QString pictureName = sourcePicture.isEmpty() ? QString() : sourcePicture.first().title.trimmed();
    if (namesHeld && !pictureName.isEmpty() && (resultPicture.isEmpty() || !namedAs(resultPicture.first(), pictureName)))
        lacking << translated("the video track's name");
    if (!sourcePicture.isEmpty()) {
        Stream shown = resultPicture.value(0);
        if (!container.isEmpty()) {
            // What a remux can put back: the colour tags, where the
            // container keeps them.
            const QString transfer = shown.transfer;
            shown = sourcePicture.first();
            if (containerHoldsColour(container))
                shown.transfer = transfer;
        }
        lacking << pictureLacks(sourcePicture.first(), shown, 1);
    }
    // Every other picture (a film's other angles), as it is.
    compare(QStringLiteral("video"), any, 1);
    compare(QStringLiteral("audio"), any, 0);
    compare(QStringLiteral("subtitle"), sameKind, 0);
    compare(QStringLiteral("attachment"), sameFile, 0);
    compare(QStringLiteral("cover"), any, 0);
    compare(QStringLiteral("data"), sameTag, 0);

    if (!source.creationTime.isEmpty() && heldTag("creation_time")
        && (result.creationTime.isEmpty() || !sameMoment(source.creationTime, result.creationTime)))
        lacking << translated("the recording date");
    const QStringList places = placesOf(source);
    if (!places.isEmpty() && heldTag("location")) {
        bool kept = false;
        for (const QString &place : places) {
            for (const QString &other : placesOf(result))
                kept = kept || samePlace(place, other);
        }
        if (!kept)
            lacking << translated("the place");
    }
    if (!source.title.isEmpty() && heldTag("title") && source.title != result.title)
        lacking << translated("the title");
    if (source.chapters > 0 && heldTag("chapters") && result.chapters < source.chapters)
        lacking << translated("the chapters");
    if ((!source.make.isEmpty() || !source.model.isEmpty()) && heldTag("make")
        && (source.make != result.make || source.model != result.model))
        lacking << translated("the camera's make and model");
    if (!source.timecode.isEmpty() && heldTag("timecode") && source.timecode != result.timecode)
        lacking << translated("the timecode");
    return lacking;
}
