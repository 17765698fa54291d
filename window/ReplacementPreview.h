// The short dialog shown before a replacement is encoded: what the audio file is, what the bank
// sample will become and every change made to fit, with Replace and Cancel and a box that stops
// the question for the rest of the session.
#pragma once

#include <QString>

class QWidget;

// True for Replace; dontAskAgain gets the state of the "Don't ask again" box.
bool ShowReplacementPreview(QWidget* owner, const QString& text, bool& dontAskAgain);
