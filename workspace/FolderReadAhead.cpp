#include "FolderReadAhead.h"

#include "WorkspaceListing.h"

#include <system_error>

FolderReadAhead::~FolderReadAhead()
{
    drop();
}

void FolderReadAhead::start(const QString &folder)
{
    drop();
    m_folder = folder;
    try {
        m_entries = std::async(std::launch::async, [folder]() { return WorkspaceListing::readEntries(folder); });
    } catch (const std::system_error &) {
        // No thread to be had: the listing reads the folder itself.
        m_folder.clear();
    }
}

bool FolderReadAhead::take(const QString &folder, QList<WorkspaceEntry> &entries)
{
    if (!m_entries.valid() || folder != m_folder)
        return false;
    entries = m_entries.get();
    m_folder.clear();
    return true;
}

void FolderReadAhead::drop()
{
    // The future of std::async waits for its thread when it goes.
    m_entries = std::future<QList<WorkspaceEntry>>();
    m_folder.clear();
}
