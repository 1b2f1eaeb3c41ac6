#pragma once
// Whether an archive is a release installations can take: unpacked as the client unpacks
// it, its layout, its runtime files, its version and its update configuration.

#include <QString>

#include "core/update_version.h"
#include "publisher.h"

namespace kelm::publish {

// The checks that AddOptions asks for (check_layout, check_release); on refusal, error
// names the archive, what is wrong and what installations would do with it.
bool check_release(const AddOptions &options, const UpdateVersion &version, const SigningKey &root, QString *error);

}  // namespace kelm::publish
