#pragma once

#include <QString>

class QSettings;

// Ranged integer keys of ./config.ini. A value is accepted only when its
// whole text parses as a base-10 integer inside the range; a missing key,
// unparsable text ("abc", "1.5") or a number beyond the range (a 64-bit
// "4294967297" included) is replaced and the replacement written back, unless
// the file holds that very text already (nothing to write).
class SettingsValue
{
public:
    static int readInt(QSettings &settings, const QString &key, int low, int high, int replacement);
    static qlonglong readLongLong(QSettings &settings, const QString &key, qlonglong low, qlonglong high,
                                  qlonglong replacement);

    // The parse alone: true and `out` set when `text` (blanks around it
    // allowed) is a base-10 integer inside [low, high].
    static bool parse(const QString &text, qlonglong low, qlonglong high, qlonglong &out);

private:
    SettingsValue() = delete;
};
