#pragma once

#include "TaskRecord.h"

#include <QFutureWatcher>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class OutFilePicHoverWidget;
class QLabel;
class QListWidgetItem;
namespace Ui { class OutFileItemWidget; }

// One row of the "Compression records" page: the source (thumbnail, media
// facts, name), the ratio, the compressed file (thumbnail, facts, name), the
// completion time and the play, download and delete buttons. The row changes
// no file and no database row (apart from making a missing thumbnail); every
// action leaves it as a signal. Thumbnail and media facts are gathered by
// jobs on Qt's global pool, watched by watchers that belong to the row, so a
// row destroyed while its jobs run is never reached by them.
class OutFileItemWidget : public QWidget
{
    Q_OBJECT

public:
    // A file's path and its six facts: video codec, width, height, bit-rate
    // text, whole frames per second, audio codec (empty when the file is gone).
    using MediaFacts = QPair<QString, QStringList>;

    explicit OutFileItemWidget(QWidget *parent = nullptr);
    ~OutFileItemWidget() override;

    // Fills the row from the record and starts its background jobs.
    void setTaskData(const TaskRecord &record);
    void setListItem(QListWidgetItem *item);
    void setSelfTaskId(const QString &id);
    // "yyyy-MM-dd hh:mm:ss" shows as date above time; any other text as the
    // current date and time.
    void setTime(const QString &text);

    // Source (empty when the result replaced it), result, converted copy
    // (empty when there is none), all with forward slashes.
    QString getInPath() const { return inPath; }
    QString getOutPath() const { return outPath; }
    QString getConvertMp4Path() const { return convertMp4Path; }
    QString getSelfTaskId() const { return selfTaskId; }

    // Job bodies (any thread; they touch nothing of a row).
    // The image of the result, else of the source, else one made of the
    // result, else of the source; "" when there is none.
    static QString getThumbnailPath(QString compressed, QString source);
    static MediaFacts getMediaInfo(QString path);
    // Whether the result took the source's place: it lies at the source's
    // path, or (replacement asked for) at the source's name in another
    // container while the source is gone. Paths with forward slashes.
    static bool replacedSource(const QString &source, const QString &result, bool replaceAsked);

signals:
    void sig_deleteResult(QString outfile, QString convertMp4Path, QString infile, QString selfId,
                          QListWidgetItem *item);
    void sig_msgText(QString text);
    void sig_downloadFile(QString filePath);
    void sig_playFile(QString filePath1, QString filePath2, int type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateFileNames();
    void showFileName(QWidget *block, QLabel *label, const QString &path, bool replaced);
    void loadThumbnail(const QString &source, const QString &compressed);
    void loadOldMediaInfo(const QString &path);
    void loadNewMediaInfo(const QString &path);
    void onThumbnailFinished();
    void onOldMediaInfoFinished();
    void onNewMediaInfoFinished();
    void setThumbnail(const QString &imagePath);
    void showOldMediaInfo(const QString &path, const QStringList &facts);
    void showNewMediaInfo(const QString &path, const QStringList &facts);
    static void showMediaInfo(const QString &path, QStringList facts, QLabel *codec, QLabel *resolution,
                              QLabel *bitRate, QLabel *size);

    QString inPath;
    QString outPath;
    QString convertMp4Path;
    QString selfTaskId;
    TaskRecord taskData;
    Ui::OutFileItemWidget *ui;
    QString timeText;
    QListWidgetItem *listItem = nullptr;
    bool sourceReplaced = false;
    OutFilePicHoverWidget *oldHoverWidget = nullptr;
    OutFilePicHoverWidget *newHoverWidget = nullptr;
    QFutureWatcher<QString> *thumbnailWatcher = nullptr;
    QFutureWatcher<MediaFacts> *oldInfoWatcher = nullptr;
    QFutureWatcher<MediaFacts> *newInfoWatcher = nullptr;
};
