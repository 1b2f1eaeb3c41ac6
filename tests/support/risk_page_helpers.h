#pragma once
// Reaching into the risk page the way a user would: its two card buttons, the open
// questionnaire's question cards and Submit button, and answering every question.
#include <QButtonGroup>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QStackedLayout>
#include <algorithm>

#include "KELM_RiskAssess/risk_assessment.h"

inline QPushButton *card_button(kelm::RiskAssessment &page, const char *name) {
  return page.findChild<QPushButton *>(QString::fromLatin1(name));
}
inline QPushButton *capacity_button(kelm::RiskAssessment &page) { return card_button(page, "risk_capacity_button"); }
inline QPushButton *appetite_button(kelm::RiskAssessment &page) { return card_button(page, "risk_appetite_button"); }

inline bool on_survey_view(kelm::RiskAssessment &page) {
  return page.stacked_layout->currentWidget() == page.survey_view;
}
inline bool on_card_view(kelm::RiskAssessment &page) { return page.stacked_layout->currentWidget() == page.frame_view; }

// Question cards of the open questionnaire, in order (the Submit button is not one).
inline QList<QFrame *> question_cards(kelm::RiskAssessment &page) {
  QList<QFrame *> cards;
  for (int i = 0; i < page.scroll_layout->count(); ++i)
    if (auto *card = qobject_cast<QFrame *>(page.scroll_layout->itemAt(i)->widget())) cards.append(card);
  return cards;
}

inline QPushButton *submit_button(kelm::RiskAssessment &page) {
  const int n = page.scroll_layout->count();
  if (n == 0) return nullptr;
  return qobject_cast<QPushButton *>(page.scroll_layout->itemAt(n - 1)->widget());
}

// Picks option `place` (0-based, or the last when the question has fewer) everywhere.
inline void answer_all(kelm::RiskAssessment &page, int place) {
  for (QButtonGroup *group : page.button_groups) {
    const auto buttons = group->buttons();
    buttons.at(std::min<qsizetype>(place, buttons.size() - 1))->click();
  }
}
