#include "SameScreenPlay.h"

SameScreenPlay *SameScreenPlay::getInstance()
{
    static SameScreenPlay *instance = new SameScreenPlay; // never destroyed
    return instance;
}

SameScreenPlay::SameScreenPlay(QWidget *parent)
    : QWidget(parent)
{
    hide();
}
