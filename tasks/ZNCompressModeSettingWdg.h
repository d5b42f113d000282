#pragma once

#include "CompressParams.h"
#include "VideoInfo.h"
#include "ui_ZNCompressModeSettingWdg.h"

#include <QDialog>
#include <QString>

class QButtonGroup;

// The modal dialog in which the user decides how the videos of one manual
// start are compressed: Easy mode (a strategy, codec and container) or, for
// a single file, Times mode (a compression multiple on a slider with the
// estimated result size). exec() returns Accepted only through the confirm
// button; the caller then reads the mode, strategy, container and
// parameters.
class ZNCompressModeSettingWdg : public QDialog
{
    Q_OBJECT

public:
    explicit ZNCompressModeSettingWdg(QWidget *parent = nullptr);

    // Whether the selection is exactly one file, and which. Probes the file
    // (synchronously) and decides once whether Times mode is available.
    void setSingleFile(bool single, QString path);

    int getCompressMode() const { return mode; }
    CompressParams getCompressParams() const { return params; }

private:
    int mode = 0; // 0 Easy, 1 Times; follows the current tab

public:
    int strategy = 1;       // 0 size priority, 1 balanced, 2 quality priority
    bool outputMp4 = true;  // false: the result keeps the source's container

private:
    void initUi();
    void initConnections();
    void updateStrategyButtons();
    void initTimesSlider(QString path);
    void onTabChanged();
    void onConfirm();
    void onSliderChanged(qint64 fileSize);
    void placeBubble(float multiple);
    void showFormatTip(QWidget *button);

    Ui::ZNCompressModeSettingWdgClass ui;
    CompressParams params;
    VideoInfo videoInfo;
    QButtonGroup *codecGroupEasy = nullptr;
    QButtonGroup *codecGroupTimes = nullptr;
    QButtonGroup *formatGroupEasy = nullptr;
    QButtonGroup *formatGroupTimes = nullptr;
    bool timesAvailable = false;
    float sliderScale = 10.0f; // slider positions per unit of multiple
};
