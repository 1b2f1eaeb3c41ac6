#include "KELM_FinancialPlanning/balance_sheet_report.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QUrl>

#include "core/checked_file.h"
#include "core/config.h"
#include "ui/common/busy_work.h"
#include "ui/common/fonts.h"

namespace kelm::planning {

namespace {

using report::Colour;
using report::Step;

QColor colour_of(Colour c) { return c == Colour::Gray ? QColor(128, 128, 128) : QColor(Qt::black); }

// Report points have their origin at the bottom left; the painter's at the top left.
double flip(double y) { return report::kPageHeight - y; }

class Renderer {
 public:
  Renderer(QPainter &painter, QPdfWriter &writer, QString family)
      : painter_(painter), writer_(writer), family_(std::move(family)) {}

  // Draws one page; returns the reason it failed, if it did.
  std::optional<QString> draw(const report::Page &page) {
    // Each page starts in black, whatever the previous footer left behind.
    painter_.setPen(QPen(Qt::black, 0.5, Qt::SolidLine, Qt::FlatCap));
    painter_.setBrush(Qt::black);
    for (const Step &step : page.steps) {
      switch (step.kind) {
        case Step::Kind::Text:
        case Step::Kind::RightText: draw_text(step); break;
        case Step::Kind::Line:
          painter_.setPen(QPen(colour_of(step.colour), step.line_width, Qt::SolidLine, Qt::FlatCap));
          painter_.drawLine(QPointF(step.x, flip(step.y)), QPointF(step.x2, flip(step.y2)));
          break;
        case Step::Kind::Picture: {
          const QImage &picture = picture_at(step.text);
          if (picture.isNull()) return QStringLiteral("the picture \"%1\" could not be read").arg(step.text);
          const QRectF box(step.x, flip(step.y + step.height), step.width, step.height);
          painter_.drawImage(box, picture);
          break;
        }
      }
    }
    return std::nullopt;
  }

 private:
  // Every page's header shows the logo: read it from disk once per report.
  const QImage &picture_at(const QString &path) {
    auto it = pictures_.find(path);
    if (it == pictures_.end()) it = pictures_.insert(path, QImage(path));
    return it.value();
  }

  void draw_text(const Step &step) {
    QFont font(family_);
    font.setPointSizeF(step.font_size);
    // Plain glyphs without ligatures or kerning: the "fi" of "specific" must stay two letters
    // for anyone who copies or searches the text of the report.
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter_.setFont(font);
    painter_.setPen(QPen(colour_of(step.colour)));
    double x = step.x;
    if (step.kind == Step::Kind::RightText) x -= QFontMetricsF(font, &writer_).horizontalAdvance(step.text);
    painter_.drawText(QPointF(x, flip(step.y)), step.text);
  }

  QPainter &painter_;
  QPdfWriter &writer_;
  QString family_;
  QHash<QString, QImage> pictures_;
};

}  // namespace

QString report_site_host() { return QUrl(config::website_base_url()).host(); }

std::optional<QString> write_balance_sheet_report(const QString &path, const QList<report::ReportItem> &assets,
                                                  const QList<report::ReportItem> &liabilities) {
  // The report is always set in Roboto; there is no fallback font for it.
  if (!QFile::exists(QString::fromLatin1(ui::kFontPath)))
    return QStringLiteral("the font \"%1\" is missing").arg(QString::fromLatin1(ui::kFontPath));
  const std::optional<QString> family = ui::custom_font_family();
  if (!family) return QStringLiteral("the font \"%1\" could not be loaded").arg(QString::fromLatin1(ui::kFontPath));

  // The document is made in memory and written in one checked write: a full disk or a
  // file size limit can cut any write, the last one included, and only a file known
  // whole may take the place of the one the user had.
  QByteArray document;
  QBuffer buffer(&document);
  buffer.open(QIODevice::WriteOnly);
  std::optional<QString> failure;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(72);  // one device unit per PDF point
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QStringLiteral("KELM Investment Assistant"));
    // Lines are fitted with the metrics of the document itself.
    const report::TextWidth width = [&writer, &family](const QString &text, double size) {
      QFont font(*family);
      font.setPointSizeF(size);
      font.setStyleStrategy(QFont::PreferNoShaping);
      return QFontMetricsF(font, &writer).horizontalAdvance(text);
    };
    const QList<report::Page> pages = report::layout_report(assets, liabilities, report_site_host(), width);
    QPainter painter;
    if (!painter.begin(&writer)) {
      failure = QStringLiteral("the PDF document could not be started");
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setRenderHint(QPainter::Antialiasing);
      Renderer renderer(painter, writer, *family);
      for (qsizetype i = 0; i < pages.size() && !failure; ++i) {
        if (i > 0 && !writer.newPage()) failure = QStringLiteral("a new page could not be started");
        if (!failure) failure = renderer.draw(pages[i]);
      }
      painter.end();
    }
  }
  if (failure) return failure;

  // The folder is the one the user chose; a report is no reason to make one.
  const QFileInfo chosen(path);
  if (!chosen.absoluteDir().exists())
    return QStringLiteral("the folder \"%1\" does not exist").arg(QDir::toNativeSeparators(chosen.absolutePath()));
  // A new report is the user's document like any other: readable as far as the user's
  // umask allows (the checked write keeps the mode of a file it replaces).
  const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther;
  // Written, synced and put in place off the GUI thread: a busy disk does not freeze the
  // window, which waits for it, busy.
  QString why;
  bool written = false;
  ui::run_while_busy([&] { written = write_file_checked(path, document, &why, permissions); });
  if (!written) return why;
  return std::nullopt;
}

}  // namespace kelm::planning
