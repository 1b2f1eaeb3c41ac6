#include "KELM_FinancialPrediction/processing_dialog.h"

#include <QVBoxLayout>

#include "ui/common/placement.h"

namespace kelm {

ProcessingDialog::ProcessingDialog(QWidget *parent) : QDialog(parent) {
  // Frameless alone: a panel drawn inside the page rather than a window of its own.
  setWindowFlags(Qt::FramelessWindowHint);
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);
  // Translucency means nothing for a panel inside the page, but it also switches off
  // the background, so the style sheet's light panel was never drawn: the user saw
  // three dots over the table's numbers.
  setAttribute(Qt::WA_NoSystemBackground, false);
  setAttribute(Qt::WA_StyledBackground, true);
  auto *layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);

  spinner_label = new QLabel(this);
  movie = new QMovie(QStringLiteral("images/Ellipsis.gif"), QByteArray(), this);
  if (movie->isValid()) {
    movie->jumpToFrame(0);
    const QSize natural = movie->currentImage().size();
    movie->setScaledSize(QSize(natural.width() / 2, natural.height() / 2));
    spinner_label->setMovie(movie);
  } else {
    spinner_label->setText(QStringLiteral("Loading..."));
  }
  spinner_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(spinner_label);

  status_label = new QLabel(QString(), this);
  status_label->setAlignment(Qt::AlignCenter);
  status_label->setStyleSheet(QStringLiteral("color: #333; font-size: 14px;"));
  layout->addWidget(status_label);

  setStyleSheet(
      QStringLiteral("QDialog { background-color: rgba(240, 240, 240, 200); border-radius: 10px; padding: 20px; }"));
  setFixedSize(500, 150);
  movie->start();
  adjust_position();
}

void ProcessingDialog::adjust_position() {
  QWidget *page = parentWidget();
  if (!page || !page->isVisible()) return;
  ui::place_panel(this);
}

}  // namespace kelm
