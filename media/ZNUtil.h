#pragma once

#include <QString>
#include <QStringList>

struct VideoInfo;

// Names and places on disk shared by every part of the client, and the
// start of a downloaded installer. Static functions without state; paths
// are text with forward slashes.
class ZNUtil
{
public:
    // ---- Workspace paths and installer launch ----

    // True when something (folder or file) exists at the path, or the one
    // folder could be made (its parent must exist already).
    static bool makeDir(const QString &path);
    // "<Documents>/Vintrel", made when missing (a failure is ignored).
    static QString getDocumentsPath();
    // "<appDir>/log.log".
    static QString getLogFilePath();
    // "<folder of the file>/SliceFileIn/SliceIn_<id>"; makes SliceFileIn
    // when missing, not the last folder.
    static QString getSliceInDir(const QString &filePath, const QString &id);
    // "<folder of the file>/SliceFileOut/SliceOut_<id>"; makes both folders
    // when missing.
    static QString getSliceOutDir(const QString &filePath, const QString &id);
    // The same two paths, without making anything.
    static QString sliceInDirPath(const QString &filePath, const QString &id);
    static QString sliceOutDirPath(const QString &filePath, const QString &id);
    // Absolute paths of the folder's plain files (no folders, no hidden or
    // system entries), sorted by file name by UTF-16 code units.
    static QStringList getSortedFileList(const QString &dirPath);
    // True for ".", "..", "screen", "convertMp4", "SliceFileIn" and
    // "SliceFileOut", compared exactly.
    static bool isReservedDirName(const QString &name);
    // "<folder of the source>/convertMp4": where MP4 copies of sources that
    // the box cannot take unchanged are kept.
    static QString getConvertMp4Dir(const QString &sourcePath);
    // "<folder of the source>/convertMp4/mp4_<file name>.mp4": the MP4 copy
    // of one source. Named after the whole file name (suffix included) so that
    // clip.avi and clip.mkv in one folder never share a copy; a name too long
    // for that is cut as fitName does. Every step that makes, renames, moves
    // or removes a converted copy takes its path here.
    static QString getConvertMp4Path(const QString &sourcePath);
    // ---- Names made from a user's name ----
    // The file systems' limit of one name, in bytes of its UTF-8 form (also
    // within Windows' 255 UTF-16 units).
    static constexpr int MaxNameBytes = 255;
    // text cut at its end to at most maxBytes bytes of UTF-8, on a character
    // boundary (a character is never split).
    static QString cutToBytes(const QString &text, int maxBytes);
    // prefix + stem + suffix, as it is when it fits MaxNameBytes; else with
    // stem cut and "~" and eight hexadecimal digits of the whole stem's hash
    // after it, so that two long names cut alike still differ.
    static QString fitName(const QString &prefix, const QString &stem, const QString &suffix);
    // The name of a result: base + marker + "." + suffix, with base cut (at
    // least one character kept) so that every name made from the result's
    // fits MaxNameBytes: the staging names "<name>_kvtmp.mp4" and
    // "<name>_kvtmp.<suffix>" and the thumbnail "screen_<name>.png". Empty
    // when even one character of base does not leave room.
    static QString resultFileName(const QString &base, const QString &marker, const QString &suffix);
    // Starts the installer with "/silent /DIR=\"<appDir>\"" (backslashes);
    // always true, whatever the system answered.
    static bool installMsi(const QString &msiPath);
    // The parameter text installMsi hands to the installer.
    static QString installerParameters();

    // ---- Media probing and stream checks ----
    // (implemented in ZNUtil_media.cpp)
    // Each query runs ffprobe from <appDir>/ffmpeg once (at most 30 s) and
    // writes an out-argument only when ffprobe reported its value; those
    // below return true unless told otherwise. Bit rates are kbit/s (bit/s
    // divided by 1024).

    // First video stream: codec name, width, height, bit rate and the frame
    // rate as whole frames per second ("29" for 30000/1001, "0" when unknown).
    // False when ffprobe gave no answer (it could not start, overstayed its
    // limit, was killed or ran out of resources): nothing is then known of
    // the file, which may well be a sound video.
    static bool getVideoStreamInfo(const QString &path, QString &codecName, QString &width, QString &height,
                                   float &bitRate, QString &frameRate);
    // Container duration in seconds; always written (0 when unknown). False
    // when ffprobe gave no answer, as above.
    static bool GetVideoDuration(const QString &path, double &duration);
    // Codec name of the first audio stream.
    static bool getAudioCodec(const QString &path, QString &audioCodec);
    // Container bit rate.
    static bool getBitRate(const QString &path, float &bitRate);
    // Stream facts and duration in one record (missing values give 0/empty),
    // the two probes run side by side; false when either gave no answer.
    static bool getVideoInfo(const QString &path, VideoInfo &info);
    // Writes a 200x120 image of the frame at 1 s; true when the image exists
    // after an ffmpeg run that ended within 3 s, or later while it still
    // worked (a busy machine), up to 30 s.
    static bool getVideoScreen(const QString &videoPath, const QString &imagePath);
    // The same; timedOut tells whether ffmpeg was stopped at the limit, which
    // says nothing about the video (a busy machine, a share that stopped
    // answering), rather than ending by itself.
    static bool getVideoScreen(const QString &videoPath, const QString &imagePath, bool *timedOut);
    // Whether a copy of a video lasts as long as the video: within half a
    // second plus 2 % of the video's duration (a remux, a result of the box).
    static bool sameDuration(double video, double copy);
    // False when ffprobe's warnings name a known decoder error.
    static bool checkVideoEroor(const QString &path);
    // Whether the box can take the file unchanged. errorNo gets the bits
    // 1 (re-encode video), 2 (re-encode audio), 4 (frame rate out of range),
    // 8 (time-code track), 16 (pixel format); avgFrameRate gets the average
    // frame rate of the (last) video stream. A file without a video stream
    // is never fit.
    static bool parseFileStream(const QString &path, int &errorNo, float &avgFrameRate);
    // One ffprobe run from <appDir>/ffmpeg with these arguments, at most
    // limitMs (30 s unless given). *standardOutput gets what it wrote. True
    // when it ran to its end (its output is its answer); false when it
    // could not start, overstayed its limit, was killed, ran out of
    // resources, ended with an error or said a read failed (no answer: what
    // it wrote may be cut short). An error that says the file holds no
    // media is an answer.
    static bool runFfprobe(const QStringList &arguments, QByteArray *standardOutput, int limitMs = 30000);
    // Whether what ffprobe or ffmpeg printed says a read of a file failed
    // (an I/O error of a failing disk or a share, a file another program
    // holds, no rights, a file gone): whatever the tool made of the rest,
    // it is no answer on the file.
    static bool saysReadFailed(const QByteArray &said);
    // Whether it says the file holds nothing it reads as media ("Invalid
    // data found when processing input"): a tool that ends with that error
    // has answered on the file.
    static bool saysNoMedia(const QByteArray &said);
    // The value of a "key=value" field of one line of ffprobe's compact
    // output ("packet|stream_index=1|pts=-1024|flags=K_"); empty when the
    // line has no such field.
    static QByteArray compactField(const QByteArray &line, const QByteArray &key);

private:
    ZNUtil() = delete;
};
