#pragma once
// Exact comparison of lists of doubles: schedules and chart series must match bit for
// bit, not within a tolerance. show() prints enough digits to tell any two apart.

#include <QList>
#include <QString>
#include <QStringList>

inline QString show(const QList<double> &values) {
  QStringList parts;
  for (double v : values) parts << QString::asprintf("%.17g", v);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

inline bool same(const QList<double> &a, const QList<double> &b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
