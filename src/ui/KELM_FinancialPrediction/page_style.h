#pragma once
// Looks shared by the prediction page and its statement tabs.

#include <QString>

#include "ui/common/button_style.h"

namespace kelm::prediction {

// The page's four action buttons and each tab's "New" button.
inline const QString kActionButtonStyle = QStringLiteral(
    "QPushButton { background-color: white; color: black; border: 1px solid lightgray; border-radius: 10px; "
    "padding: 5px 10px; font-size: 14px; font-weight: bold; }"
    "QPushButton:hover { background-color: rgba(132, 139, 154, 255); color: white; border: 1px solid darkgray; }"
    // The keyboard's place and a held-down button, each unlike the hover colours above.
    "" KELM_BUTTON_FOCUS_RULE KELM_BUTTON_PRESSED_RULE
    // "color: black" above would hide the palette's disabled text: a button that does
    // nothing must not look like one that does (the grey Add Period shows at 30).
    "QPushButton:disabled { background-color: white; color: grey; border: 1px solid lightgray; }");

inline const QString kOverlayStyle = QStringLiteral("background-color: rgba(0, 0, 0, 100);");

}  // namespace kelm::prediction
