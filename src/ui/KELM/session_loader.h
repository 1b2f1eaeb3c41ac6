#pragma once
#include <QString>

namespace kelm {

// The folder the session library is loaded from: the executable's own unless set
// before the first use (the start-up benchmark runs from another folder).
void set_session_library_folder(const QString &folder);

}  // namespace kelm
