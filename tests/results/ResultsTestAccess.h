#pragma once

#include "ZNMainWindow.h"

#include "OutFileItemWidget.h"

#include <QListWidget>

// Reaches the records page and the record actions of the main window for
// tests and the records benchmark (a friend of the class).
class ResultsTestAccess
{
public:
    static Ui::ZNMainWindow &ui(ZNMainWindow &w) { return w.ui; }
    static int &recordPage(ZNMainWindow &w) { return w.recordPage; }
    static int &recordPageSize(ZNMainWindow &w) { return w.recordPageSize; }
    static bool recordSearchActive(ZNMainWindow &w) { return w.recordSearchActive; }
    static QString &lastExportDir(ZNMainWindow &w) { return w.lastExportDir; }
    static QString &autoSavePath(ZNMainWindow &w) { return w.autoSavePath; }

    static void refresh(ZNMainWindow &w, bool emitPageSignal) { w.refreshOutputList(emitPageSignal); }
    static void scheduleRefresh(ZNMainWindow &w) { w.scheduleOutputRefresh(); }
    static QList<OutFileItemWidget *> rows(ZNMainWindow &w, bool selectedOnly = false)
    {
        return w.outputRows(selectedOnly);
    }
    static void batchDelete(ZNMainWindow &w) { w.batchDeleteOutputs(); }
    static void batchDownload(ZNMainWindow &w) { w.batchDownloadOutputs(); }

    // Notices go to the test instead of a modal box.
    static void detachNotices(ZNMainWindow &w)
    {
        QObject::disconnect(&w, &ZNMainWindow::sig_textMsg, &w, &ZNMainWindow::slot_noticeMsg);
    }
};
