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
    if (parse(settings.value(key).toString(), low, high, value))
        return value;
    settings.setValue(key, replacement);
    return replacement;
}

int SettingsValue::readInt(QSettings &settings, const QString &key, int low, int high, int replacement)
{
    return static_cast<int>(readLongLong(settings, key, low, high, replacement));
}
