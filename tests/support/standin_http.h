#pragma once
// Plain HTTP requests to the stand-in service for its own tests: one request, waited
// for in a local event loop, with the reply's status, body, the headers the tests look
// at and the body parsed as JSON when it is JSON.
//
//   QNetworkAccessManager nam;
//   const StandinReply reply = post_json(nam, standin.base_url() + "/authenticate", body);
//   QCOMPARE(reply.status, 200);

#include "core/json.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

struct StandinReply {
  int status = 0;
  QByteArray body;
  QByteArray content_type;
  QByteArray allow;
  kelm::Json json;  // null unless the body is JSON
};

inline StandinReply send(QNetworkAccessManager &nam, const QByteArray &verb, const QString &url,
                         const QByteArray &body = {}) {
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setTransferTimeout(10000);
  QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A service that never answers must not hang the test past the transfer timeout.
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  loop.exec();
  StandinReply result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  result.content_type = reply->rawHeader("Content-Type");
  result.allow = reply->rawHeader("Allow");
  if (auto parsed = kelm::parse_json(result.body)) result.json = *parsed;
  reply->deleteLater();
  return result;
}

inline StandinReply post_json(QNetworkAccessManager &nam, const QString &url, const kelm::Json &body) {
  return send(nam, "POST", url, kelm::dump_json(body));
}
