#pragma once

#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
namespace Ui { class FileManagerItem; }

// One tile of the "My files" grid: a folder, a file, or a file still being
// copied in (a pending copy). Shows the picture, the name and the size,
// keeps its selection, reports clicks, loads a video's thumbnail in the
// background, and owns the in-place name editor that renames the file or
// folder on disk or creates a new folder.
class FileManagerItem : public QWidget
{
    Q_OBJECT

public:
    // type: 1 folder, 0 file.
    explicit FileManagerItem(int type, QWidget *parent = nullptr);
    ~FileManagerItem() override;

    void setName(const QString &name);
    QString getName() const;
    // Call before setName: the shown size is part of the name label.
    void setFileSize(qint64 bytes);
    qint64 getFileSize() const;
    void setDirPath(const QString &path);
    QString getDirPath() const;
    // Shows the image file in place of the default picture.
    void setThumbnail(const QString &imagePath);
    // The video's thumbnail, found or made and read in the background.
    void loadThumbnail(const QString &videoPath);
    // The image file shown; empty while the tile shows the default picture.
    QString thumbnail() const;
    int getType() const;
    void setSelected(bool selected);
    bool isSelected() const;
    void setCopying(bool copying);
    bool isCopying() const;
    void setTaskId(const QString &taskId);
    QString getTaskId() const;
    void setProgress(int percent);
    // Opens the name editor on the name (the tile's own when empty).
    void startRename(const QString &name = QString());
    bool isEditing() const;

    // The tile's identity in sig_singleOneClicked: unique among the tiles of
    // the process, from a counter.
    int id() const { return tileId; }

    // "12MB" for 12 MiB and more, else whole KiB: "512KB", "0KB".
    static QString sizeText(qint64 bytes);
    // "<folder of the video>/screen/screen_<complete base name>.png" (a name
    // too long for that cut as ZNUtil::fitName does).
    static QString thumbnailPathFor(const QString &videoPath);
    // The thumbnail job (any thread): the existing thumbnail (a plain file
    // at its name), or one made with ffmpeg; empty when the path is not a
    // regular file, none could be made, or a link or anything else but a
    // plain file stands at the thumbnail's name (left as it is).
    static QString getThumbnailPath(const QString &videoPath);
    // A thumbnail job's result: the image file (empty when there is none)
    // and the picture read from it (null when it could not be read).
    struct Thumbnail
    {
        QString path;
        QImage image;
    };
    // The tile's thumbnail job (any thread): getThumbnailPath, then the
    // picture read (opened as PlatformFiles::openStateFile does), so that
    // the GUI thread does not decode it.
    static Thumbnail readThumbnail(const QString &videoPath);
    // Whether a name may become a file or folder name in the workspace: not
    // empty, no path separators, not "." or "..", not a name Windows
    // reserves for devices (CON, PRN, AUX, NUL, COM1..9, LPT1..9, in any
    // case and with any suffix).
    static bool isUsableName(const QString &name);

signals:
    void sig_createFinish();
    void sig_singleOneClicked(int id);
    void sig_enterFolder(QString name);
    // Emitted on a later turn of the event loop than the step that failed.
    void sig_msgNotice(QString message);
    void sig_selectStatusChanged();

public slots:
    void slot_otherSingleOneClicked(int id);
    void slot_changeName();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The name editor, the copy progress bar and the check mark are made when
    // first needed: most tiles never show them, and a page builds faster. So
    // is the thumbnail watcher, by the first loadThumbnail.
    QLineEdit *editor();
    QProgressBar *progress();
    QLabel *mark();
    void onThumbnailFinished();
    // The name (and a file's size) in label_name, fitted to the label in
    // the font it paints with; the tooltip the full name.
    void showName();
    // Fits the shown text again; also when the label's font or size changes.
    // settleLayouts: first let the tile's layouts give the label its place
    // (a hidden tile's wait for their resize event). Never from within a
    // layout pass: a layout set again while it places its items corrupts it.
    void layOutName(bool settleLayouts);
    void closeEditor();
    void notice(const char *text);

    Ui::FileManagerItem *ui;
    int type = 0;
    int tileId = 0;
    QString name;
    qint64 fileSize = 0;
    QString dirPath;
    QString suffix;
    QString taskId;
    QString thumbnailPath;
    // The editor's text when it opened: a commit of the same text renames nothing.
    QString editorOpenText;
    bool copying = false;
    bool selected = false;
    bool nameHandled = false;
    // A notice of this tile waits to be shown or is on screen.
    bool noticePending = false;
    bool layingOutName = false;
    // The name was shown, in this font on this room of label_name.
    bool nameShown = false;
    QFont nameFont;
    QSize nameRoom;
    QLineEdit *nameEditor = nullptr;
    QLabel *checkMark = nullptr;
    QProgressBar *progressBar = nullptr;
    QFutureWatcher<Thumbnail> *thumbnailWatcher = nullptr;
};
