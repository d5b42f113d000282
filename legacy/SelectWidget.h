#pragma once

#include "SelectFileStruct.h"
#include "ui_SelectWidget.h"

#include <QList>
#include <QWidget>

// A small list of the files of a folder tree whose names contain a text.
// The tree is read from disk only when another folder is searched.
class SelectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SelectWidget(QWidget *parent = nullptr);

    void search(QString dir, QString text);

signals:
    void sig_selectItemDoubleClicked(QString, QString);

private:
    void listDirFiles(QString dir, QString folder);

    friend class LegacyTestAccess;

    Ui::SelectWidget ui;
    QString lastDir;
    QList<SelectFileStruct> entries;
};
