#pragma once
// One HTTP request, made the same way by every part of the program that talks to a
// server (the service client and the update fetcher), each with its own limits:
// - the address rule on the first address and on every redirect hop (https, or plain
//   http on this machine; never from https down to http), judged before anything is
//   sent there;
// - the reply's size bounded while it arrives: the network layer holds at most its read
//   buffer, and a reply that announces or delivers more than the limit is cut off;
// - a transfer timeout (nothing moved for that long) and a deadline on the whole
//   exchange, so a reply that drips a byte now and then ends too;
// - TLS verification on, unless the caller's deployment switched it off.
// A reply counts only when it came whole: a body shorter than its announced length and a
// redirect chain that does not end are failures, each told with its own reason. Bodies
// are asked for as they are (no compression): a compressed body that the network layer
// inflates and that stops short cannot be told from a whole one, so a reply that comes
// compressed all the same is refused.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <QUrl>
#include <functional>

#include "core/input_dropper.h"

class QNetworkAccessManager;

namespace kelm {

// Dynamic property: a widget carrying it set to true still takes clicks and keys while
// a request that lets marked input through waits on the GUI thread.
inline constexpr char kInputDuringWait[] = "kelm_input_during_wait";

// The most redirect hops one request follows, for every caller: a longer chain is a
// failure ("kept redirecting").
inline constexpr int kMaxRedirects = 10;

struct RequestLimits {
  int transfer_timeout_ms = 30000;  // no byte moved for this long
  int deadline_ms = 60000;          // the whole exchange, redirects included
  // A deadline of the caller's own (for several requests together); the exchange ends
  // at whichever comes first.
  QDeadlineTimer until{QDeadlineTimer::Forever};
  qint64 max_reply_bytes = 32 * 1024 * 1024;
};

struct RequestPlan {
  QUrl url;
  QByteArray verb = "GET";
  QByteArray body;          // sent with POST
  QByteArray content_type;  // of the body
  bool verify_peer = true;
  RequestLimits limits;
};

// Takes the final reply (after any redirects) as it arrives. A non-empty text returned
// ends the request, refused with that reason.
class ReplyReceiver {
 public:
  virtual ~ReplyReceiver() = default;
  // The status and announced length (-1 when none) of the reply, once its headers are in.
  virtual QString headers(int status, qint64 announced) {
    (void)status;
    (void)announced;
    return {};
  }
  virtual QString take(int status, const QByteArray &piece) = 0;
  // A redirect is followed: whatever was taken belongs to no reply.
  virtual QString restart() { return {}; }
};

// Collects the body in memory.
class BufferReceiver : public ReplyReceiver {
 public:
  QString take(int, const QByteArray &piece) override {
    body += piece;
    return {};
  }
  QString restart() override {
    body.clear();
    return {};
  }
  QByteArray body;
};

// While a request waits on the GUI thread: the user's input is dropped (a window blocked
// by its request must not take a second click), except, where asked, on widgets marked
// with kInputDuringWait (the sign-in window's Exit); and a request to quit is noticed,
// so the wait can end. Created on another thread, it does nothing.
class WaitGate : public InputDropper {
 public:
  explicit WaitGate(bool let_marked_input_through) : marked_(let_marked_input_through) {}
  bool on_gui_thread() const { return installed(); }
  bool quit_requested() const { return quit_; }
  QEventLoop::ProcessEventsFlags wait_flags() const {
    return on_gui_thread() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  bool marked_;
  bool quit_ = false;
};

enum class RequestEnd {
  Replied,  // a whole reply, whatever its status
  Refused,  // a rule or bound of ours ended it; asking again meets it again
  Failed,   // no whole reply: refused connection, timeout, cut off, TLS, ...
  Stopped,  // the caller's stop, or the program is quitting
};

struct RequestOutcome {
  RequestEnd end = RequestEnd::Failed;
  int status = 0;  // Replied
  QString error;   // why there is no reply, in the program's own words
  // The connection closed before any reply; Qt has already sent the request a second
  // time by itself.
  bool closed_unanswered = false;
  // The deadline on the whole exchange passed (not only the transfer timeout).
  bool deadline_passed = false;
};

// Whether a request to url may be sent: https anywhere, plain http only on loopback.
bool request_address_allowed(const QUrl &url);
// Whether a redirect from `from` to `to` may be followed: `to` must pass the address
// rule, and https never leads down to plain http.
bool request_redirect_allowed(const QUrl &from, const QUrl &to);

// Sends the request and waits for its end on a local event loop. stop, when given, is
// polled; the gate lives as long as the caller's whole wait.
RequestOutcome send_request(QNetworkAccessManager &manager, const RequestPlan &request_plan, ReplyReceiver &receiver,
                            const WaitGate &gate, const std::function<bool()> &stop = {});

}  // namespace kelm
