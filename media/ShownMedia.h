#pragma once

#include "JoinPlan.h"
#include "SourceStamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// What a player shows of a video file, read from the file itself: its
// pictures from the first one a decoder gives (a recording begun inside a
// GOP holds pictures before it that nothing decodes; an edit list hides
// what a lossless trim kept), frame by frame, and where each sound begins
// and ends as a decoder gives it (some leave their first packets out).
// A result is held against its source with these, whatever plan made it.
class ShownMedia
{
public:
    struct Facts
    {
        bool picture = false; // a moving picture with a frame shown
        int frames = 0;       // the pictures shown
        qint64 firstUs = 0;   // where the first picture shown begins
        qint64 lastUs = 0;    // where the last picture shown begins
        qint64 frameUs = 0;   // a frame's usual length (the median distance between pictures shown)
        // The pictures follow one another at that distance throughout, but
        // where one is held over whole frames of it (see held).
        bool steadyRate = false;
        QVector<qint64> openingUs; // where each of the first pictures shown begins (a few seconds of them)
        // Per audio track with sound, in file order: where its first sample
        // a player plays begins, and how much sound its file hides before
        // it (a codec's priming, which another container plays).
        QList<qint64> soundUs;
        QList<qint64> soundHiddenUs;
        // Per audio track with sound, in the same order: where its last
        // packet a player plays ends, and how long its packets usually are
        // (the last one of a file may be mostly a codec's padding, which one
        // container trims and another plays).
        QList<qint64> soundEndUs;
        QList<qint64> soundPacketUs;
        // Per audio track with sound, in the same order: where it pauses
        // for longer than half a second (no packet plays there), each pause
        // as where it begins and where the sound comes back.
        QList<QVector<qint64>> soundPausesUs;
        // Per audio track with sound, in the same order: how much of its
        // codec's priming its file plays as sound (none where the file hides
        // it or its decoder leaves it out).
        QList<qint64> soundPrimingUs;
        // Where a player holds a picture over frames that have no picture
        // of their own (the next one comes more than a frame and a half
        // later: pictures a lossless cut left out, a still screen), from
        // where it begins to where the next one does; and over how many
        // frames of the usual length in all (of a steady picture only). A
        // result at a constant rate shows the picture again in each.
        struct Held
        {
            qint64 fromUs = 0;
            qint64 untilUs = 0;
        };
        QVector<Held> held;
        int heldFrames = 0;
        // What the file holds: the digest of its packets as read
        // (JoinPlan::Part::content), also of a file with no picture shown.
        QByteArray content;
    };
    enum Read {
        Readable,   // read
        Unreadable, // ffprobe answered, and found no picture to show
        NoAnswer,   // ffprobe could not run or gave no answer: no verdict
    };

    // Reads the file's packets (JoinPlan::probe) and decodes the start of
    // its picture, where a decoder shows its first picture: *part (when
    // given) gets the packets with JoinPlan::Part::shownFrom set, *facts
    // what a player shows. limitMs bounds each ffprobe run. The last files
    // read are kept: one read again unchanged (the same SourceStamp) is
    // not read anew.
    static Read read(const QString &path, int limitMs, Facts *facts, JoinPlan::Part *part = nullptr);
    // A source read while it is still the file an attempt stamped (the
    // same content: SourceStamp::sameContent), as read(), and kept under
    // that stamp: what was sent to the box, which the result is held
    // against whatever becomes of the file later (a new name or folder,
    // other rights, removed). NoAnswer, with nothing read or kept, when
    // the file at path is not the stamped one, or (its change time moved)
    // when it holds other packets than those an earlier run read of it as
    // sent (rememberSent).
    static Read readAsStamped(const QString &path, const SourceStamp &stamp, int limitMs, Facts *facts);
    // What readAsStamped() kept of the file so stamped: false when it kept
    // nothing (never read, or read so long ago that later reads took its
    // place).
    static bool keptAsStamped(const SourceStamp &stamp, Read *read, Facts *facts);

    // What the file at a source's name holds now, against what was sent.
    enum Sent {
        AsSent,    // the stamped file still (its whole stamp), or the packets read of it now are those sent
        NotAsSent, // saved again or gone, or the packets read of it now are others than those sent
        NotKnown,  // its change time moved, and nothing tells what was sent (it was never read as sent)
        NoVerdict, // its change time moved, and the read of it now gave no answer
    };
    // Whether the file at path holds what was sent of the stamped source.
    // Size and modification time tell a file saved again, not one written
    // in place with its time put back (rsync --inplace -t, a tag editor
    // that keeps dates): once its change time moved (that, or other
    // rights), its packets are read now (kept for the next read of them)
    // and held against those read while it was sent (readAsStamped(), or
    // rememberSent()). An unset stamp is NotKnown.
    static Sent holdsAsSent(const QString &path, const SourceStamp &stamp, int limitMs);
    // The digest of the content of the file so stamped as it was sent
    // (Facts::content), read in this run or an earlier one; empty when
    // none is known.
    static QByteArray sentContent(const SourceStamp &stamp);
    // Gives back what an earlier run read of a file as it was sent.
    static void rememberSent(const SourceStamp &stamp, const QByteArray &content);
    // The first picture a decoder gives of a file's opening packets, read
    // before its packets are known: of a file that begins with a key
    // frame (as a joined file does), it is what findFirstPicture reads
    // first.
    struct EarlyPicture
    {
        int packets = 0; // the video packets read
        Read read = NoAnswer;
        qint64 pts = 0; // where that picture begins, when Readable
    };
    static EarlyPicture readEarlyPicture(const QString &path, int limitMs);
    // Decodes the start of the picture of a file whose packets were read
    // into *part, and sets part->shownFrom to where the first picture a
    // decoder gives begins; an early read of the same packets stands for
    // its first run.
    static Read findFirstPicture(const QString &path, JoinPlan::Part *part, int limitMs,
                                 const EarlyPicture *early = nullptr);
    // Decodes the opening of each sound of a file whose packets were read
    // into *part: where a decoder gives its first sound, and its codec's
    // priming (JoinPlan::Track's shownFrom and priming; part->soundsShown).
    // Readable also where a sound gave nothing to decode there.
    static Read findFirstSounds(const QString &path, JoinPlan::Part *part, int limitMs);
    // What a player shows of a file whose packets are read (and whose
    // first picture and sounds were found, when they were).
    static Facts factsOf(const JoinPlan::Part &part);

    // Where result does not show what source shows, one line each (empty
    // when it does), all against the sound where there is sound: its first
    // picture more than a frame from where the source's lies (a result may
    // begin its picture earlier with a box's copies of the first picture
    // where the source has sound before its picture: they count as the time
    // before it, and the picture after them must lie within a frame of the
    // source's first; before the sound, or before the source's picture
    // where that comes first, no more than a frame), its last picture more
    // than two frames from where the source's lies (longer or shorter),
    // and each further sound more than a frame from where the source's
    // lies; and each sound that ends more than a frame from where the
    // source's ends (a sound cut short, or run on), beyond its last packet's
    // padding; and each sound that pauses where the source's plays on (its
    // sound there lost, or moved). Where both run at one steady rate: two
    // pictures fewer than the source's at most, or more but for those copies
    // and the frames the source holds a picture over (a result at a constant
    // rate shows it again in each), and a picture held over more than two
    // frames in all where the source shows pictures of its own. A codec's
    // priming, which one file hides and the other plays, or a conversion
    // carries on as sound, widens each by its length.
    static QStringList differences(const Facts &source, const Facts &result);
};
