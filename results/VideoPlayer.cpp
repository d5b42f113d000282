/*
 * Creates players through a replaceable factory held in one process-wide store, with
 * MpvVideoPlayer as the fallback while the store is empty.
 */
#include "VideoPlayer.h"

#include "MpvVideoPlayer.h"

namespace {

// Built on first use, so it exists whenever setFactory() or create() runs.
VideoPlayer::Factory &factoryStore()
{
    static VideoPlayer::Factory factory;
    return factory;
}

} // namespace

VideoPlayer::VideoPlayer(QObject *parent)
    : QObject(parent)
{
}

VideoPlayer::~VideoPlayer() = default;

VideoPlayer *VideoPlayer::create(QObject *parent)
{
    const Factory &factory = factoryStore();
    if (factory)
        return factory(parent);
    return new MpvVideoPlayer(parent);
}

void VideoPlayer::setFactory(const Factory &factory)
{
    factoryStore() = factory;
}
