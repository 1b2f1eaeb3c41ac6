// The session linked into the same binary (tests and tools that build the whole program
// into one executable).
#include "KELM/linked_session.h"

namespace kelm {

SignInSession &sign_in_session() {
  static LinkedSession session;
  return session;
}

}  // namespace kelm
