#pragma once
// Where the program finds its service, questionnaire files and web site. The build
// gives defaults (the local stand-in service); the environment overrides them:
// KELM_API_BASE_URL, KELM_SURVEY_BASE_URL, KELM_WEBSITE_BASE_URL, KELM_CONTACT_EMAIL.

#include <QString>

namespace kelm::config {

QString api_base_url();
QString survey_base_url();
QString website_base_url();
QString contact_email();

// Time limit of one service request, in milliseconds (KELM_REQUEST_TIMEOUT_MS).
int request_timeout_ms();

}  // namespace kelm::config
