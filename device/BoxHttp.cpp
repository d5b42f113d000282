#include "BoxHttp.h"

#include "LazyLibrary.h"

#include <QCoreApplication>

namespace {

LazyLibrary &module()
{
    // Never destroyed: a request may still run on a worker while the process ends.
    static LazyLibrary *library = new LazyLibrary(
        QCoreApplication::applicationDirPath() + QStringLiteral("/vintrel_http"), QString(), "[NetworkManager]");
    return *library;
}

} // namespace

const char *BoxHttp::entryName()
{
    return VINTREL_BOX_HTTP_NAME(VINTREL_BOX_HTTP_ENTRY);
}

bool BoxHttp::exchange(const BoxHttpRequest &request, std::string *replyBody, int *code)
{
    static Entry *const entry = module().function<Entry>(entryName());
    if (!entry) {
        if (code)
            *code = -1;
        return false;
    }
    return entry(&request, replyBody, code);
}
