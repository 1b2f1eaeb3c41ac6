#pragma once
// The update channel: the files of one folder, given on the command line with
// --updates DIR, served as they are under /updates/ (GET /updates/keys.gz,
// /updates/versions-linux.gz, the archives and patches). Only plain file names
// directly in that folder are served; anything else is 404. Without --updates the
// prefix answers 404 for every file.

#include "router.h"

#include <QString>

namespace kelm::standin {

// The channel folder (set by main before the server is built).
void set_update_channel_dir(const QString &folder);

void register_update_routes(Router &router);

}  // namespace kelm::standin
