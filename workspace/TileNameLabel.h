#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>

#include <memory>

class QTextLayout;

// The name of a file tile: lines already fitted to the label, the first
// characters of some of them (the size text) in blue. It holds them as plain
// text and draws them itself, as a rich-text label draws the same lines
// (the same positions, so the same pixels), without the text document a
// rich-text label builds for each tile. Lines with nothing in blue are left
// to the plain label.
class TileNameLabel : public QLabel
{
    Q_OBJECT

public:
    struct Line
    {
        QString text;
        int highlighted = 0; // the first characters shown in blue
    };

    explicit TileNameLabel(QWidget *parent = nullptr);
    ~TileNameLabel() override;

    // Replaces the text: the lines, one under the other.
    void setLines(const QList<Line> &lines);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The lines laid out in the label's font and alignment at the given
    // width, as a text document lays out one paragraph; returns its height.
    qreal layOut(int width);

    QList<Line> lines;
    bool highlighted = false;
    std::unique_ptr<QTextLayout> layout;
    QFont layoutFont;
    int layoutWidth = -1;
    Qt::Alignment layoutAlignment;
    bool layoutWrapped = false;
    qreal layoutHeight = 0;
};
