#include "AudioOutputChoice.h"

#include "Logger.h"

// PipeWire first, the sound server of current Linux desktops; PulseAudio
// next, for desktops that run it (or PipeWire's PulseAudio service only);
// ALSA last, the device itself when no sound server runs. Nothing else: SDL
// loads and unloads its own audio back-end and global state and must not be
// opened by two players of one process, JACK is a studio server that a
// desktop user does not run, and the file writers are no sound device.
// Without a trailing comma mpv tries these only; "audio-fallback-to-null"
// plays on in silence when none opens.
const char *AudioOutputChoice::probeList()
{
    return "pipewire,pulse,alsa";
}

AudioOutputChoice *AudioOutputChoice::instance()
{
    static AudioOutputChoice *choice = new AudioOutputChoice; // never destroyed
    return choice;
}

quint64 AudioOutputChoice::newPlayerKey()
{
    static quint64 next = 0;
    return ++next;
}

AudioOutputChoice::Turn AudioOutputChoice::request(quint64 player, QByteArray *outputs)
{
    const QByteArray override = qgetenv("VINTREL_AUDIO_OUTPUT");
    if (!override.isEmpty()) {
        *outputs = override;
        return Turn::Use;
    }
    if (!m_answer.isEmpty()) {
        *outputs = m_answer;
        return Turn::Use;
    }
    if (m_prober && m_prober != player)
        return Turn::Wait;
    m_prober = player;
    *outputs = probeList();
    return Turn::Probe;
}

void AudioOutputChoice::probed(quint64 player, const QByteArray &output)
{
    if (!isProbing(player) || output.isEmpty())
        return;
    m_prober = 0;
    m_answer = output;
    Logger::write(Logger::Info, "[MpvVideoPlayer] audio output: %s", output.constData());
    emit answerChanged();
}

void AudioOutputChoice::release(quint64 player)
{
    if (!isProbing(player))
        return;
    m_prober = 0;
    emit answerChanged();
}
