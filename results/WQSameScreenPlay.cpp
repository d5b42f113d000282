#include "WQSameScreenPlay.h"

WQSameScreenPlay *WQSameScreenPlay::getInstance()
{
    static WQSameScreenPlay *instance = new WQSameScreenPlay; // never destroyed
    return instance;
}
