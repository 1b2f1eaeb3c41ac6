#pragma once
// The questionnaire store: GET /surveys/<file> hands out the files of one folder as they
// are (the two risk questionnaires are built into the service).

#include "router.h"

#include <QString>

namespace kelm::standin {

// The built-in questionnaires.
inline constexpr const char kBuiltInSurveyFolder[] = ":/standin/surveys";

void register_survey_routes(Router &router, const QString &folder = QString::fromLatin1(kBuiltInSurveyFolder));

}  // namespace kelm::standin
