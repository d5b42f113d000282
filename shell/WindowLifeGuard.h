#pragma once

#include <shared_mutex>

// Shared by the main window and the jobs that may outlive it on the worker
// pool. A job touches the window (its members, its signals) only inside
// withWindow(); once the window's destructor has called windowGone(), no
// such call runs any more, and windowGone() waits for the ones under way.
class WindowLifeGuard
{
public:
    // Runs f while the window is alive; false (f not run) once it has gone.
    template <typename F>
    bool withWindow(F &&f)
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        if (!m_alive)
            return false;
        f();
        return true;
    }

    bool isAlive() const
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        return m_alive;
    }

    // Called once by the window's destructor.
    void windowGone()
    {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        m_alive = false;
    }

private:
    mutable std::shared_mutex m_mutex;
    bool m_alive = true;
};
