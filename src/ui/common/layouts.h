#pragma once
#include <QLayout>

namespace kelm::ui {

// Empties `layout` and every layout nested in it. Widgets are hidden at once, so an old
// one cannot show for a frame, and deleted when control returns to the event loop.
void clear_layout(QLayout *layout);

}  // namespace kelm::ui
