#pragma once
// The look of a disabled push button, for style sheets that paint their buttons' colours.
// Such a sheet overrides the palette, whose disabled colours would otherwise grey the
// button: without this rule a disabled button is drawn exactly like an enabled one, and a
// click on it does nothing with no sign why. Append it after the sheet's own rules (it
// must come after a :hover rule to win over it).

namespace kelm::ui {

inline constexpr char kDisabledButtonRule[] =
    "QPushButton:disabled { background-color: #e0e0e0; color: grey; border-color: #c8c8c8; }";

}  // namespace kelm::ui
