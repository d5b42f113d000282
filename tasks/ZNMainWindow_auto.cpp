// The automatic file organization ("File organization" page).
#include "ZNMainWindow.h"

void ZNMainWindow::loadAutoConfig() {}
void ZNMainWindow::onAutoStartStopClicked() {}
void ZNMainWindow::onAutoStrategySizeClicked() {}
void ZNMainWindow::onAutoStrategyBalancedClicked() {}
void ZNMainWindow::onAutoStrategyQualityClicked() {}
void ZNMainWindow::onAutoTimerTimeout() {}
void ZNMainWindow::onCoverClicked() {}
void ZNMainWindow::onFormatTipClicked() {}
void ZNMainWindow::onSelectAutoDirClicked() {}
void ZNMainWindow::onSelectAutoSavePathClicked() {}
