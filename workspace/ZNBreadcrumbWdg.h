#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
namespace Ui { class ZNBreadcrumbWdgClass; }

// The breadcrumb bar of the "My files" page: one button per folder below the
// root path; clicking a crumb reports the folder it stands for.
class ZNBreadcrumbWdg : public QWidget
{
    Q_OBJECT

public:
    explicit ZNBreadcrumbWdg(QWidget *parent = nullptr);
    ~ZNBreadcrumbWdg() override;

    void setRootPath(const QString &path);
    void setCurrentPath(const QString &path);

    QString rootPath() const { return m_rootPath; }
    QString currentPath() const { return m_currentPath; }
    QStringList crumbs() const { return m_crumbs; }

signals:
    void sig_chooseCrumb(int index, QString lastDir, QString curDir);

private:
    void clearCrumbButtons();
    void refreshCrumbs();
    void addCrumbButton(const QString &text, int tag, bool isLast);
    void onCrumbClicked();

    Ui::ZNBreadcrumbWdgClass *ui;
    QHBoxLayout *m_layout;
    QStringList m_crumbs;
    QString m_rootPath;
    QString m_currentPath;
};
