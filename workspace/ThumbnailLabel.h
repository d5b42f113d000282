#pragma once

#include <QLabel>
#include <QPixmap>

// The picture of a file tile. Without a picture of its own it is a plain
// label and shows what its style sheet draws (the default picture). With
// one (a video's thumbnail, read off the GUI thread) it draws it the way a
// style sheet's border-image is drawn: stretched over the whole label,
// smoothly scaled. Showing a thumbnail then costs neither a new style sheet
// (the label polished again) nor reading the image on the GUI thread.
class ThumbnailLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ThumbnailLabel(QWidget *parent = nullptr);

    // An opaque picture: a translucent one would not show what the style
    // sheet draws below it. A null picture gives the label back to its sheet.
    void setPicture(const QPixmap &picture);
    QPixmap picture() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap shown;
};
