#pragma once
// The risk-assessment page: two questionnaires, one on the user's capacity for risk and
// one on the appetite for it, and the overall risk level, the lower of the two.
//
// Two views in one stacked layout: the card view (title, the subtitle that becomes the
// overall level once known, the level picture, one card per questionnaire, a footnote)
// and the survey view, where one questionnaire at a time is answered. The questionnaire
// files are fetched only when one is opened, so building the page makes no request.
//
// The page holds one store object for its life and reads it once, when it is built;
// after that its own submissions change page and store together.

#include <QButtonGroup>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/risk_survey.h"
#include "core/store.h"

namespace kelm {

class RiskAssessment : public QWidget {
  Q_OBJECT

 public:
  RiskAssessment();

  // Card view
  QWidget *create_frame_view();
  QFrame *create_assessment_frame(const QString &title, void (RiskAssessment::*on_click_callback)(),
                                  const QString &button_name);
  void update_ui_with_saved_values();
  // The picture of a level, or nullopt for a text that is no level.
  static std::optional<QString> get_risk_level_image_path(const QString &risk_level);

  // Survey view
  QWidget *create_survey_view();
  void show_survey_view(const QString &title, const QString &survey_url);
  // Fetches and checks one questionnaire file and builds its cards; false (after telling
  // the user why) when the file could not be fetched or read.
  bool load_survey(const QString &survey_url);
  void display_survey(const RiskSurvey &survey_data);

  // Scoring
  QString calculate_risk_appetite_level() const;
  QString calculate_risk_capacity_level() const;
  // The lower of two levels; nullopt when either is no level.
  static std::optional<QString> get_minimum_risk_level(const QString &appetite_level, const QString &capacity_level);

  // Answered questions and questions of the open questionnaire.
  int answered_count() const;
  int total_count() const { return static_cast<int>(button_groups.size()); }

  Store settings;
  QString risk_appetite_status;
  QString risk_capacity_status;
  std::optional<QString> risk_level;
  QFont custom_font;

  QFrame *background_frame = nullptr;
  QVBoxLayout *main_layout = nullptr;
  QStackedLayout *stacked_layout = nullptr;
  // The progress bar's running animation; none until the first answer.
  std::unique_ptr<QPropertyAnimation> progress_animation;

  QWidget *frame_view = nullptr;
  QLabel *subtitle_label = nullptr;
  QLabel *risk_level_image_label = nullptr;
  QFrame *risk_capacity_frame = nullptr;
  QFrame *risk_appetite_frame = nullptr;

  QWidget *survey_view = nullptr;
  QPushButton *back_button = nullptr;
  QLabel *survey_title = nullptr;
  QProgressBar *progress_bar = nullptr;
  QScrollArea *scroll_area = nullptr;
  QWidget *scroll_widget = nullptr;
  QVBoxLayout *scroll_layout = nullptr;

  // One exclusive group per question of the open questionnaire, in question order.
  QList<QButtonGroup *> button_groups;
  // The card button that opened the questionnaire shown last.
  QPointer<QPushButton> opened_from;
  // The last questionnaire fetched and read.
  std::optional<RiskSurvey> survey_data;

  static constexpr const char kCapacityTitle[] = "Risk Capacity Survey";
  static constexpr const char kAppetiteTitle[] = "Risk Appetite Survey";
  static constexpr const char kCapacityFile[] = "/risk_assessment_survey_risk_capacity_v1.json";
  static constexpr const char kAppetiteFile[] = "/risk_assessment_survey_risk_appetite_v1.json";

 public slots:
  void load_risk_capacity_survey();
  void load_risk_appetite_survey();
  void update_progress();
  void submit_survey();
  void show_main_view();

 signals:
  // Emitted at each fully answered submission made while both questionnaires are
  // complete, after Risk_Level has been stored and the card view updated, and before the
  // page returns to its card view.
  void risk_assessment_completed_signal();

 private:
  QString level_of_answers() const;
  // After an incomplete questionnaire's notice: its first open question in sight, the focus
  // on that question's first answer.
  void show_first_open_question();
  void set_card_button_caption(const char *button_name, const QString &caption);
  // Writes what has been set through the store to its file; false when that failed.
  bool write_settings();
  // Stores a questionnaire's level and status; false (after telling the user) when the
  // store could not be written.
  bool store_questionnaire_result(const char *level_key, const char *status_key, const QString &level);
};

}  // namespace kelm
