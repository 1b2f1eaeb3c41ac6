/*
 * Holds the privacy statement as an HTML string and builds the window that displays it. The
 * constructor does all the work: it fixes the window's size, place and look, then stacks a
 * read-only text view and the shared closing row in one vertical layout. The dialog takes no
 * parent, so its modality and position are set here and not derived from an owner window.
 */
#include "KELM_Settings/privacy_policy_dialog.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include "KELM_Settings/done_row.h"
#include "ui/common/focus_ring.h"
#include "ui/common/fonts.h"
#include "ui/common/placement.h"

namespace kelm {

// Adjacent literals join with nothing between them, so a piece that ends in mid-sentence carries
// its own trailing space. The inline sizes (18pt heading, 12pt body) take precedence over the font
// given to the text view.
const char *const kPrivacyStatement =
    "<h1 style=\"text-align: center; font-size: 18pt; font-weight: bold; color: white; margin-bottom: 20px;\">"
    "Privacy Statement</h1>"
    "<div style=\"text-align: justify; line-height: 1.65; font-size: 12pt; color: white;\">"
    "<p style=\"margin-bottom: 12px;\">When you use our software, we collect certain data to continuously improve "
    "our service quality. This includes:</p>"
    "<ul style=\"list-style-type: disc; margin: 0; padding-left: 20px;\">"
    "<li style=\"margin-bottom: 12px;\"><b>Types of Data Collected:</b> Specifically, we gather data related to the "
    "assumptions and results used in valuation processes, strategies, and outcomes in quantitative strategy "
    "development. This data might include personal identifiers if they are part of the strategy data.</li>"
    "<li style=\"margin-bottom: 12px;\"><b>Purpose of Data Use:</b> The collected data will be used exclusively for "
    "enhancing our services, software upgrades, and the development of our AI models to better meet user "
    "needs.</li>"
    "<li style=\"margin-bottom: 12px;\"><b>Security Measures:</b> We implement robust security practices like "
    "encryption and restricted access to ensure your data's protection.</li>"
    "<li style=\"margin-bottom: 12px;\"><b>User Rights:</b> You have the right to access, correct, or delete your "
    "personal data. You can also request a data transfer or opt-out of data collection.</li>"
    "<li style=\"margin-bottom: 12px;\"><b>Data Retention:</b> We retain your data only for as long as necessary to "
    "fulfill the purposes outlined above or as required by law.</li>"
    "<li style=\"margin-bottom: 12px;\"><b>Data Sharing:</b> Your data will be stored on AWS RDS in Singapore for "
    "necessary service operations. While stored, your data is subject to AWS's security measures. We do not share "
    "your data with third parties except as required by law.</li>"
    "</ul>"
    "</div>";

PrivacyPolicyDialog::PrivacyPolicyDialog() : QDialog(nullptr) {
  setWindowTitle(QStringLiteral("Privacy Policy"));
  // Without a frame there is no title bar to close the window by; the Done button and QDialog's
  // own Escape handling do that.
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
  setFixedSize(450, 380);
  // Blocks the application's other windows, Settings included, although none of them is this
  // dialog's parent.
  setWindowModality(Qt::ApplicationModal);

  // Centred on the primary screen like the Settings dialog, so it covers it exactly.
  ui::centre_on_primary_screen(this);

  // Arial at the same size when the font file cannot be loaded, like the other windows.
  const QFont font = ui::custom_font(12);
  setFont(font);

  setStyleSheet(QStringLiteral("QDialog { background-color: rgba(62, 66, 73, 255); border-radius: 10px; }"));
  auto *layout = new QVBoxLayout(this);
  // Of the 380 pixels of height, the margins take 40, the gap above the button row 20 and the
  // button 40, which leaves 280 for the text.
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(20);

  text_edit = new QTextEdit(this);
  text_edit->setFont(font);
  text_edit->setStyleSheet(QStringLiteral("border: none; background-color: transparent; color: white;"));
  text_edit->setReadOnly(true);
  // Must follow setReadOnly, which replaces the interaction flags with its own. These keep the
  // text selectable and any links usable, but not editable.
  text_edit->setTextInteractionFlags(Qt::TextBrowserInteraction);
  text_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_edit->setHtml(QString::fromUtf8(kPrivacyStatement));
  text_edit->verticalScrollBar()->setValue(0);
  // With the focus the arrow and page keys scroll the text, which shows no scroll bar and
  // no frame: a ring round it says where those keys go.
  ui::show_focus_ring(text_edit);
  layout->addWidget(text_edit);

  // Comes after the text view because the row is appended at the layout's end.
  done_button = settings::add_done_row(this, layout, font.family());
}

}  // namespace kelm
