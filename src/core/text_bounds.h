#pragma once
// Texts from the service are shown in panels of a fixed size: a name or label is cut to
// what its place can show before it becomes a QString, so that a name of megabytes costs
// no more than one of a line.

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <string>
#include <utility>

namespace kelm {

namespace text_bounds_detail {
// At most the first max - 1 characters of q and an ellipsis, cut where one letter as the
// reader sees it ends and the next begins: a letter keeps its accents and other combining
// marks, and a pair of surrogates or a flag stays whole or goes whole. q holds more
// than max - 1 characters, so what follows the cut is there to judge it by.
inline QString ellipsised(QString q, qsizetype max) {
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, q);
  graphemes.setPosition(max - 1);
  const qsizetype end = graphemes.isAtBoundary() ? max - 1 : std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
  q.truncate(end);
  return q + QChar(0x2026);
}
}  // namespace text_bounds_detail

// At most max characters (UTF-16 units) of a UTF-8 text, the last of them an ellipsis
// when the text was cut. Only a prefix of a long text is ever converted. max >= 1.
inline QString cut_utf8(const std::string &text, qsizetype max) {
  const std::size_t bytes = static_cast<std::size_t>(max) * 4;
  QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), bytes)));
  if (q.size() <= max && text.size() <= bytes) return q;
  return text_bounds_detail::ellipsised(std::move(q), max);
}

// The same cut for a text that is already a QString (a value read from a store).
inline QString cut_text(const QString &text, qsizetype max) {
  if (text.size() <= max) return text;
  return text_bounds_detail::ellipsised(text.left(max), max);
}

}  // namespace kelm
