#pragma once

#include <QString>

// Checks that keep the file actions inside the workspace: every path they
// remove, move or copy into must lie inside <appDir>/input once every link
// and ".." is resolved, and must not itself be a link (removing a linked
// folder recursively would empty the link's target).
namespace WorkspaceSafety {

// A file or folder (not a link) strictly inside the canonical workspace root.
bool isWorkspaceEntry(const QString &path);
// A regular file (not a link) inside the workspace.
bool isWorkspaceFile(const QString &path);
// The root itself or a folder (not a link) inside it.
bool isWorkspaceFolder(const QString &path);

// Removes a workspace file; false when it is not one or cannot be removed.
bool removeFile(const QString &path);
// Removes a workspace folder and everything below it (links below it are
// removed as links, their targets stay); false when the path is not a
// folder inside the workspace (the root excluded) or not all could go.
bool removeFolder(const QString &path);

} // namespace WorkspaceSafety
