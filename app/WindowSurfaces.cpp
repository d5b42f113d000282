/*
 * Sets one process-wide Qt attribute, which needs no application object yet.
 */
#include "WindowSurfaces.h"

#include <QCoreApplication>

void WindowSurfaces::useSoftwareOnly()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}
