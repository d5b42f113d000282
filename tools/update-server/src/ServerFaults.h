#pragma once

#include <QJsonObject>

#include <mutex>

// The faults in force, switched on the command line or through
// POST /__update/faults. Read per request under a lock.
class ServerFaults
{
public:
    struct Values
    {
        int configStatus = 200;      // HTTP status of config.json
        QByteArray configBody;       // replaces config.json's body when not empty
        int packageStatus = 200;     // HTTP status of every other file
        long long truncateAfter = -1; // packages: connection cut after this many bytes
        long long stallAfter = -1;   // packages: nothing more after this many bytes ...
        int stallMs = 0;             // ... for this long (then the rest)
        int dripMs = 0;              // packages: a pause before every 4 KiB block
        bool noLength = false;       // packages: chunked, no Content-Length
        bool endless = false;        // packages: chunked, the file sent over and over without end
        long long claimLength = -1;  // packages: this Content-Length is announced whatever the file's size
        bool badSignature = false;   // *.sig: one byte flipped
    };

    Values values() const;
    // Merges a JSON object of the keys above ({"clear": true} resets first);
    // false on an unknown key or a value of the wrong type.
    bool apply(const QJsonObject &json, QString *error);
    QJsonObject toJson() const;

private:
    mutable std::mutex m_mutex;
    Values m_values;
};
