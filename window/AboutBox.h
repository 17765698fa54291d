// The About box.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

void ShowAboutBox(QWidget* owner, uint32_t buildValue, const QString& title);
