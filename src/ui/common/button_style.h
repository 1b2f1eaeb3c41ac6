#pragma once
// The looks of a focused, a pressed and a disabled push button, for style sheets that
// paint their buttons' colours. Such a sheet overrides the palette and hides the style's
// focus frame: without these rules a button reached by Tab looks like any other (or, on
// a hover colour, like one held down), a pressed one like a hovered one, and a disabled
// one exactly like an enabled one, so that a click on it does nothing with no sign why.
// Append them after the sheet's own rules (they must come after a :hover rule to win
// over it; the disabled look comes last).

namespace kelm::ui {

// The focus ring: orange stands out from the white, grey and blue fills of the program's
// buttons and from the white pages and the dark sidebar around them. A held-down button
// is filled dark. Controls other than buttons get the same ring (FocusRingStyle, the rules
// below, show_focus_ring).
// The colour is spelt here only: the style sheets take it through the rule, and what
// draws the ring itself (draw_focus_ring) reads it from here.
#define KELM_FOCUS_RING_COLOUR "#ff9800"
#define KELM_FOCUS_RING "border: 2px solid " KELM_FOCUS_RING_COLOUR ";"
// Follows a type in a rule for the ring: the control has the focus and it came from the
// keyboard (focus_ring.h). A plain ":focus" would ring a control after every click.
#define KELM_KEY_FOCUS "[keyboardFocus=\"true\"]:focus"
// The style's own focus rectangle inside the button would be a second mark, or after a
// click the only one.
#define KELM_BUTTON_FOCUS_RULE \
  "QPushButton:focus { outline: none; } QPushButton" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }"
#define KELM_BUTTON_PRESSED_RULE "QPushButton:pressed { background-color: #16181c; color: white; }"

// Focused and pressed, for a sheet that says itself how its disabled buttons look.
inline constexpr char kFocusAndPressRules[] = KELM_BUTTON_FOCUS_RULE KELM_BUTTON_PRESSED_RULE;

// Focused, pressed and disabled.
inline constexpr char kDisabledButtonRule[] =
    KELM_BUTTON_FOCUS_RULE KELM_BUTTON_PRESSED_RULE
    "QPushButton:disabled { background-color: #e0e0e0; color: grey; border-color: #c8c8c8; }";

// Focused and pressed for a button drawn without a fill of its own over a dark background
// (the sidebar, the home page's links, the balance sheet's rows): a lighter fill while
// held down.
#define KELM_BUTTON_PRESSED_ON_DARK_RULE "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.3); }"
inline constexpr char kFocusAndPressOnDarkRules[] = KELM_BUTTON_FOCUS_RULE KELM_BUTTON_PRESSED_ON_DARK_RULE;

// The same ring round a focused text box whose frame a style sheet draws (the valuation
// page's white frame rule reaches its result box; fields, lists and frames the style
// draws get it from FocusRingStyle).
inline constexpr char kTextBoxFocusRule[] = "QTextEdit" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }";

// The ring round a focused check box, option button or link (a label): each keeps a clear
// border of the ring's width, so nothing moves when the ring shows, and the style's own
// faint focus rectangle round the caption gives way to it.
inline constexpr char kCheckFocusRules[] =
    "QCheckBox, QRadioButton { border: 2px solid transparent; border-radius: 3px; }"
    "QCheckBox:focus, QRadioButton:focus { outline: none; }"
    "QCheckBox" KELM_KEY_FOCUS ", QRadioButton" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }";
inline constexpr char kLinkFocusRules[] =
    "QLabel { border: 2px solid transparent; border-radius: 3px; }"
    "QLabel" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }";

}  // namespace kelm::ui
