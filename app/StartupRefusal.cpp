#include "StartupRefusal.h"

#include "MyMessageBox.h"

void StartupRefusal::tell(const QString &text)
{
    if (text.isEmpty())
        return;
    MyMessageBox box;
    box.setMessage(text);
    box.exec();
}
