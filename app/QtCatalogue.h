#pragma once

// Qt's own texts (the file and folder choosers, the standard buttons, the
// text fields' menus) in the client's language. For Chinese, Qt's catalogue
// "qtbase_zh_CN.qm" from Qt's translations folder is installed beside the
// client's translation; English needs none, Qt's texts are English.
class QtCatalogue
{
public:
    // The language of "appSet/Language": 1 English, anything else Chinese.
    // Replaces the catalogue installed before; false when none is
    // installed (English, or the catalogue is missing).
    static bool install(int language);
};
