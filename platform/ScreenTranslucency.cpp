#include "ScreenTranslucency.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

bool ScreenTranslucency::available()
{
    return true;
}

#else

#include "LazyLibrary.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// libxcb, opened when a dialog first asks rather than linked: the X
// connection of the platform plugin has it loaded by then; a start on
// another platform needs it not at all.
LazyLibrary &libxcb()
{
    static LazyLibrary *library = new LazyLibrary(QStringLiteral("xcb"), 1, "[ScreenTranslucency]");
    return *library;
}

// Whether a compositing manager owns the selection of the default screen of
// the X display the application uses (without libxcb: as if none did).
bool compositingManagerRunning()
{
    LazyLibrary &xcb = libxcb();
    auto *connect = xcb.function<decltype(xcb_connect)>("xcb_connect");
    auto *hasError = xcb.function<decltype(xcb_connection_has_error)>("xcb_connection_has_error");
    auto *disconnect = xcb.function<decltype(xcb_disconnect)>("xcb_disconnect");
    auto *internAtom = xcb.function<decltype(xcb_intern_atom)>("xcb_intern_atom");
    auto *internAtomReply = xcb.function<decltype(xcb_intern_atom_reply)>("xcb_intern_atom_reply");
    auto *selectionOwner = xcb.function<decltype(xcb_get_selection_owner)>("xcb_get_selection_owner");
    auto *selectionOwnerReply =
        xcb.function<decltype(xcb_get_selection_owner_reply)>("xcb_get_selection_owner_reply");
    if (!connect || !hasError || !disconnect || !internAtom || !internAtomReply || !selectionOwner
        || !selectionOwnerReply)
        return false;

    int screen = 0;
    xcb_connection_t *connection = connect(nullptr, &screen);
    if (hasError(connection)) {
        disconnect(connection);
        return false;
    }
    bool owned = false;
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom =
        internAtomReply(connection, internAtom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            selectionOwnerReply(connection, selectionOwner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    disconnect(connection);
    return owned;
}

} // namespace

bool ScreenTranslucency::available()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return compositingManagerRunning();
}

#endif
