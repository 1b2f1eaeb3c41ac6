#pragma once
// The look of the small form dialogs (the balance-sheet item dialogs and the symbol
// dialog): grey-bordered fields and combo boxes, blue buttons, a bold title.

#include "ui/common/button_style.h"

namespace kelm::ui {

inline constexpr char kFormDialogStyle[] =
    "QLineEdit {"
    " border: 1px solid #ccc;"
    " border-radius: 5px;"
    " padding: 5px;"
    " background-color: #f9f9f9;"
    "}"
    "QLineEdit::placeholder {"
    " color: #999;"
    "}"
    "QPushButton {"
    " background-color: #007BFF;"
    " color: white;"
    " border: none;"
    " border-radius: 5px;"
    " padding: 10px;"
    "}"
    "QPushButton:hover {"
    " background-color: #0056b3;"
    "}"
    "QComboBox {"
    " border: 1px solid #ccc;"
    " border-radius: 5px;"
    " padding: 5px;"
    " background-color: #f9f9f9;"
    "}"
    // Focused: the program's orange ring, one pixel wider, so one pixel less padding
    // keeps the text where it was.
    "QLineEdit" KELM_KEY_FOCUS ", QComboBox" KELM_KEY_FOCUS " {"
    " " KELM_FOCUS_RING
    " padding: 4px;"
    "}"
    "QLabel#TitleLabel {"
    " font-size: 24px;"
    " font-weight: bold;"
    "}"
    // The pop-up list would paint its selection in the box's own colours, white on near
    // white: the current entry and the one under the pointer could not be read.
    "QComboBox {"
    " selection-background-color: #0056b3;"
    " selection-color: white;"
    "}"
    "QComboBox QAbstractItemView {"
    " background-color: white;"
    " color: black;"
    " selection-background-color: #0056b3;"
    " selection-color: white;"
    "}";

}  // namespace kelm::ui
