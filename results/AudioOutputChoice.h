#pragma once

#include <QByteArray>
#include <QObject>

// Which of mpv's audio outputs the players open. A desktop has one sound
// system; the first player that plays a file with sound finds it by trying
// the outputs in order (PipeWire, PulseAudio, ALSA; silence when none opens),
// and every later player opens the output found. Two players never probe at
// the same moment: one that needs an output while another is still probing
// waits for that answer. VINTREL_AUDIO_OUTPUT names an output to use instead,
// without probing. GUI thread only.
class AudioOutputChoice : public QObject
{
    Q_OBJECT
public:
    enum class Turn {
        Use,   // open `outputs`: the known answer, or the override
        Probe, // open `outputs` (the list to try); report what opened
        Wait   // another player probes: ask again after `answerChanged`
    };

    // The outputs tried in order while probing.
    static const char *probeList();

    static AudioOutputChoice *instance();

    // A key for a new player, never given twice.
    static quint64 newPlayerKey();

    // Asks for the audio output of a new player.
    Turn request(quint64 player, QByteArray *outputs);
    // The probing player opened `output` (mpv's "current-ao"): the answer
    // for every later player.
    void probed(quint64 player, const QByteArray &output);
    // The probing player finished without an answer (its file had no sound,
    // failed, was stopped, or the player is gone); the next one probes.
    void release(quint64 player);
    // True while `player` is the one probing.
    bool isProbing(quint64 player) const { return player != 0 && m_prober == player; }
    // The answer found, or empty while none is known.
    QByteArray answer() const { return m_answer; }

signals:
    // A probe ended: waiting players ask again.
    void answerChanged();

private:
    AudioOutputChoice() = default;

    quint64 m_prober = 0;
    QByteArray m_answer;
};
