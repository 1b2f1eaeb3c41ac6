#pragma once
// The prediction request, the one service call made off the GUI thread. The thread
// builds its own service client; the outcome comes back to the page by signals.

#include <QString>
#include <QThread>

#include "core/json.h"

Q_DECLARE_METATYPE(kelm::Json)

namespace kelm {

class ApiWorker : public QThread {
  Q_OBJECT

 public:
  explicit ApiWorker(Json data);

  // The prediction request; set once, only read by the thread.
  const Json data;

 signals:
  // The decoded reply of a 200 answer (a JSON object).
  void finished(const kelm::Json &predictions);
  void error(const QString &message);

 protected:
  void run() override;
};

}  // namespace kelm
