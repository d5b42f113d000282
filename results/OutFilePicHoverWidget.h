#pragma once

#include <QWidget>

namespace Ui { class OutFilePicHoverWidget; }

// The panel a record row lays over one of its thumbnails while the pointer
// is on it: a play button for the file the thumbnail stands for (and a
// download button, kept hidden). It only reports clicks; the row decides
// what they mean.
class OutFilePicHoverWidget : public QWidget
{
    Q_OBJECT

public:
    explicit OutFilePicHoverWidget(QWidget *parent = nullptr);
    ~OutFilePicHoverWidget() override;

signals:
    void sig_play();
    void sig_down();

private:
    void initConnections();
    void onPlayClicked();
    void onDownClicked();

    Ui::OutFilePicHoverWidget *ui;
};
