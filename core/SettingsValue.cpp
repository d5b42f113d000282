#include "SettingsValue.h"

#include <QSettings>
#include <QVariant>

bool SettingsValue::parse(const QString &text, qlonglong low, qlonglong high, qlonglong &out)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

qlonglong SettingsValue::readLongLong(QSettings &settings, const QString &key, qlonglong low, qlonglong high,
                                      qlonglong replacement)
{
    qlonglong value = 0;
    const QString stored = settings.value(key).toString();
    if (parse(stored, low, high, value))
        return value;
    // A replacement that is already the stored text (a "0" where only 1 is
    // valid) leaves the file as it is: writing it again would change nothing
    // but cost a locked, synced rewrite of the file at every start.
    if (stored != QString::number(replacement))
        settings.setValue(key, replacement);
    return replacement;
}

int SettingsValue::readInt(QSettings &settings, const QString &key, int low, int high, int replacement)
{
    return static_cast<int>(readLongLong(settings, key, low, high, replacement));
}
