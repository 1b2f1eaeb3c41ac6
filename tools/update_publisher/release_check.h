#pragma once
// Whether an archive is a release installations can take: unpacked as the client unpacks
// it, its layout, its runtime files, its version and its update configuration.

#include <QString>
#include <QStringList>
#include <QUrl>

#include "core/update_version.h"
#include "publisher.h"

namespace kelm::publish {

// The checks that AddOptions asks for (check_layout, check_release); on refusal, error
// names the archive, what is wrong and what installations would do with it.
bool check_release(const AddOptions &options, const UpdateVersion &version, const SigningKey &root, QString *error);

// The one rule for a release's update addresses, for add and for the release script
// (kelm-update-publish check-config): every address one the program fetches from (https,
// or plain http to this computer), and none that reaches no further than the computer
// the program runs on unless local_try. Why the list is refused, or empty; `mend` then
// says what to configure.
QString update_addresses_refusal(const QStringList &urls, bool local_try, QString *mend);

// Whether an address reaches no further than the computer it is used on: loopback,
// link-local or unspecified, in every spelling the system's resolver takes for one, and
// the computer's own names ("localhost" and its aliases, with or without the trailing
// dot). Other host names are judged by their form only, never looked up: what they stand
// for on the users' computers is not known here.
bool reaches_only_its_own_computer(const QUrl &url);

// A release's client_config.json (config_file, named shown_file in a refusal) is one
// installations can update with: readable, trusting a root key (root's, when given), of
// app_name, its addresses as update_addresses_refusal judges them.
bool check_update_config(const QString &config_file, const QString &shown_file, const QString &app_name,
                         const SigningKey *root, bool local_try, QString *error);

}  // namespace kelm::publish
