#pragma once

// Time limits of the ffmpeg and ffprobe runs. Every run asks here for its
// wait, so that tests can shorten the long limits (two hours for a
// conversion) to a few seconds, or lengthen the short ones (3 s for a
// thumbnail) where a busy test machine only needs the run's result; in the
// program the limits stay as given.
class MediaRunLimits
{
public:
    // The wait a run uses for its own limit of limitMs milliseconds: the
    // limit itself, raised to the floor when one is set and is higher, then
    // lowered to the cap when one is set and is lower.
    static int wait(int limitMs);
    // Sets a cap on every limit; 0 or below removes it.
    static void setCap(int capMs);
    // Sets a floor under every limit; 0 or below removes it.
    static void setFloor(int floorMs);

private:
    MediaRunLimits() = delete;
};
