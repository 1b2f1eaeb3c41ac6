// The entry of libkelm_session.so: the program resolves this one symbol.
#include <QtGlobal>

#include "KELM/linked_session.h"

extern "C" Q_DECL_EXPORT kelm::SignInSession *kelm_sign_in_session() {
  static kelm::LinkedSession session;
  return &session;
}
