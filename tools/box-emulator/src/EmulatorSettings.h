#pragma once

#include <QJsonObject>

#include <string>

// How the emulator is started (command line), plus the figures that can be
// changed while it runs (control API "settings").
struct EmulatorSettings
{
    std::string address = "127.0.0.1";
    int port = 10048;          // main port
    int fixedPort = 8080;      // version, firmware upload and reboot
    int controlPort = 0;       // extra port for the control API only (0: none)
    std::string workDir = "box-emulator-work";
    std::string logPath;
    std::string ffmpegPath;    // empty: <exe dir>/ffmpeg/ffmpeg, else PATH
    std::string preset;        // empty: veryfast (H.264) / ultrafast (H.265)
    bool verbose = false;

    // Changeable at run time.
    int maxLoad = 12;          // "maxtransload", in 1920x1080 units
    int extraLoad = 0;         // added to the load of the running tasks
    long long freeDiskMiB = -1; // "freediskspace"; -1: the work folder's real free space
    int rebootSeconds = 3;     // downtime of a reboot
    std::string version = "# Version:1.0.0-q300-noserver";
    bool keepVersion = false;  // a reboot ignores an uploaded image (the box comes back unchanged)
    bool realtime = false;     // encode at the source's own pace (ffmpeg -re)

    // Applies {"maxLoad", "extraLoad", "freeDiskMiB", "rebootSeconds",
    // "version", "keepVersion", "realtime"}; absent members stay.
    bool merge(const QJsonObject &changes, std::string *error);
    QJsonObject toJson() const;
};
