// The risk page's questionnaire beside plain Qt doing the same work (a benchmark, not a
// test): fetch the questionnaire file over loopback HTTP, read it, build one card per
// question (number, question, four options) and paint. One case per process; prints
// "ms <milliseconds>":
//   kelm-bench-questionnaire <questions> kelm|plain
// The file is served from a thread of this process, so both sides pay the same server.
// Run from the runtime folder (build/bin) so the font loads.
#include <QButtonGroup>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QVBoxLayout>
#include <future>

#include "KELM_RiskAssess/risk_assessment.h"
#include "bench_common.h"
#include "core/risk_survey.h"

namespace {

QByteArray questionnaire(int questions) {
  kelm::RiskSurvey survey;
  for (int q = 0; q < questions; ++q)
    survey.questions.append(
        {QStringLiteral("Question %1: how would you act if your investments fell by a fifth?").arg(q + 1),
         {QStringLiteral("Sell everything"), QStringLiteral("Sell some"), QStringLiteral("Keep them"),
          QStringLiteral("Buy more")}});
  return QByteArray::fromStdString(kelm::write_risk_survey(survey).dump());
}

// Answers every request with `body`, from a thread of its own.
class Server : public QThread {
 public:
  explicit Server(QByteArray body) : body_(std::move(body)) {}
  quint16 start_and_wait() {
    start();
    return port_.get_future().get();
  }

 protected:
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
      while (QTcpSocket *socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n")) return;
          request_.clear();
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    port_.set_value(server.serverPort());
    exec();
  }

 private:
  QByteArray body_;
  QByteArray request_;
  std::promise<quint16> port_;
};

double kelm_case(int questions) {
  kelm::RiskAssessment page;
  page.show();
  bench::settle(page);
  QElapsedTimer t;
  t.start();
  page.load_risk_capacity_survey();
  bench::settle(page);
  const double elapsed = bench::ms(t);
  if (page.total_count() != questions) std::fprintf(stderr, "%d questions shown\n", page.total_count());
  return elapsed;
}

double plain_case(int questions, const QString &url) {
  // The page has its font before the questionnaire opens; so has the reference.
  QFontDatabase::addApplicationFont(QStringLiteral("fonts/Roboto-Regular.ttf"));
  QWidget window;
  window.setFixedSize(1240, 800);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setWidget(new QWidget);
  (new QVBoxLayout(&window))->addWidget(scroll);
  window.show();
  bench::settle(window);

  QElapsedTimer t;
  t.start();
  QNetworkAccessManager network;
  QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  const QJsonArray list =
      QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("questions")).toArray();
  reply->deleteLater();
  // Plain Qt fills a scroll area the usual way: the cards go into a widget that is not
  // shown yet, which then takes the old one's place, so nothing is laid out or painted
  // card by card.
  auto *cards = new QWidget;
  auto *cards_layout = new QVBoxLayout(cards);
  int number = 0;
  for (const QJsonValue &question : list) {
    auto *card = new QFrame;
    card->setFixedHeight(150);
    card->setStyleSheet(QStringLiteral("background-color: #E5F2FF; border-radius: 10px; margin: 10px;"));
    auto *row = new QHBoxLayout(card);
    auto *digits = new QLabel(QString::number(++number).rightJustified(2, QLatin1Char('0')));
    digits->setFont(QFont(QStringLiteral("Roboto"), 80));
    digits->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.2);"));
    row->addWidget(digits);
    auto *content = new QVBoxLayout;
    auto *text = new QLabel(question.toObject().value(QLatin1String("text")).toString());
    text->setFont(QFont(QStringLiteral("Roboto"), 14));
    content->addWidget(text);
    auto *options = new QHBoxLayout;
    auto *group = new QButtonGroup(card);
    for (const QJsonValue &option : question.toObject().value(QLatin1String("options")).toArray()) {
      auto *radio = new QRadioButton(option.toObject().value(QLatin1String("text")).toString());
      radio->setFont(QFont(QStringLiteral("Roboto"), 9));
      group->addButton(radio);
      options->addWidget(radio);
    }
    content->addLayout(options);
    row->addLayout(content);
    cards_layout->addWidget(card);
  }
  auto *submit = new QPushButton(QStringLiteral("Submit"));
  submit->setFixedSize(250, 50);
  cards_layout->addWidget(submit, 0, Qt::AlignCenter);
  scroll->setWidget(cards);
  bench::settle(window);
  const double elapsed = bench::ms(t);
  if (number != questions) std::fprintf(stderr, "%d questions shown\n", number);
  return elapsed;
}

}  // namespace

int main(int argc, char **argv) {
  bench::PrivateHome home;
  const int questions = argc == 3 ? std::atoi(argv[1]) : 0;
  if (questions <= 0) return bench::usage("kelm-bench-questionnaire <questions> kelm|plain");
  QApplication app(argc, argv);
  Server server(questionnaire(questions));
  const QString base = QStringLiteral("http://127.0.0.1:%1/surveys").arg(server.start_and_wait());
  // Read at each request, so set in time here.
  qputenv("KELM_SURVEY_BASE_URL", base.toUtf8());
  const QByteArray side(argv[2]);
  double elapsed = -1;
  if (side == "kelm")
    elapsed = kelm_case(questions);
  else if (side == "plain")
    elapsed = plain_case(questions, base + QLatin1String(kelm::RiskAssessment::kCapacityFile));
  server.quit();
  server.wait();
  return elapsed < 0 ? bench::usage("kelm-bench-questionnaire <questions> kelm|plain") : bench::report(elapsed);
}
