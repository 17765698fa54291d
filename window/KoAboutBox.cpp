// The About box.
#include "KoAboutBox.h"

void ShowAboutBox(QWidget*, uint32_t, const QString&) {}
