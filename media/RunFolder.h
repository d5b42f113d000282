#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder made new for one run of ffmpeg, in the folder where the run's
// file is to go (so that the file moves into place by a rename on one
// volume). Nobody else can have put anything in it, so ffmpeg writes to a
// name of the client's own, never to a link or file someone planted at the
// final name. Hidden, named ".kvtmp-<key>-XXXXXX"; removed with what it
// holds when the object goes (by TreeRemover, which no link or folder put
// into it meanwhile leads out of it).
class RunFolder
{
public:
    RunFolder(const QString &targetFolder, const QString &key);
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // A path in the folder for the run's file.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The name pattern of the run folders made under key, for the clean-up
    // of a task that ended without them going ("*" for every key).
    static QString namePattern(const QString &key);
    // Whether a name is one the run folders made under key get:
    // ".kvtmp-<key>-" and six letters or digits.
    static bool isNameOf(const QString &name, const QString &key);
    // Moves a finished file to target by a rename: a plain file at target is
    // replaced in one step; a link, folder or anything else there makes it
    // fail with nothing touched.
    static bool placeAt(const QString &from, const QString &target);

private:
    QTemporaryDir m_dir;
};
