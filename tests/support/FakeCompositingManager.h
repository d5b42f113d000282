#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdlib>

// Claims the X selection "_NET_WM_CM_S<screen>" of the default display as a
// compositing manager does, without compositing anything: under Xvfb the
// client then takes the screen for a translucent one, and every pixel its
// windows leave transparent shows black on the screen. Released when the
// object goes (the server has applied it by then).
class FakeCompositingManager
{
public:
    FakeCompositingManager()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&screen);
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screenNumber);
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()), nullptr);
        if (!atom)
            return;
        m_atom = atom->atom;
        std::free(atom);
        xcb_set_selection_owner(m_connection, m_window, m_atom, XCB_CURRENT_TIME);
        m_active = owner() == m_window;
    }

    ~FakeCompositingManager()
    {
        if (m_active) {
            xcb_set_selection_owner(m_connection, XCB_WINDOW_NONE, m_atom, XCB_CURRENT_TIME);
            owner(); // a round trip: the release is applied
        }
        xcb_disconnect(m_connection);
    }

    FakeCompositingManager(const FakeCompositingManager &) = delete;
    FakeCompositingManager &operator=(const FakeCompositingManager &) = delete;

    bool isActive() const { return m_active; }

private:
    xcb_window_t owner() const
    {
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_atom), nullptr);
        const xcb_window_t window = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return window;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    bool m_active = false;
};
