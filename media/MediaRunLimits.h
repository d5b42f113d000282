#pragma once

// Time limits of the ffmpeg and ffprobe runs. Every run asks here for its
// wait, so that tests can shorten the long limits (two hours for a
// conversion) to a few seconds; in the program the limits stay as given.
class MediaRunLimits
{
public:
    // The wait a run uses for its own limit of limitMs milliseconds: the
    // limit itself, or the cap when one is set and is lower.
    static int wait(int limitMs);
    // Sets a cap on every limit; 0 or below removes it.
    static void setCap(int capMs);

private:
    MediaRunLimits() = delete;
};
