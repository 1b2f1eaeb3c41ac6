#include "core/stored_sheet.h"

#include <QStringDecoder>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "core/text_bounds.h"

namespace kelm {
namespace {

constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the word `word` stands at `pos` as a whole token.
bool word_at(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.substr(pos, word.size()) != word) return false;
  const std::size_t end = pos + word.size();
  if (end == text.size()) return true;
  const char next = text[end];
  return is_json_space(next) || next == ',' || next == ']' || next == '}';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The three words are written into the text as JSON strings that begin with a control
// character, which no string of the document begins with (a stored string can only begin
// with one through a \u00XX escape, and the scan below notes each such first character),
// so after parsing they are told apart from every real text without doubt.
struct Rewritten {
  std::string text;
  std::size_t words = 0;
  char marker = 0;  // the control character that begins the markers
};

std::optional<Rewritten> rewrite_words(std::string_view in) {
  // First pass: which control characters begin a string of the document.
  bool taken[32] = {};
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '"') continue;
    if (in.size() - i >= 7 && in[i + 1] == '\\' && in[i + 2] == 'u' && in[i + 3] == '0' && in[i + 4] == '0') {
      const int hi = hex_value(in[i + 5]);
      const int lo = hex_value(in[i + 6]);
      if (hi >= 0 && lo >= 0 && hi * 16 + lo < 32) taken[hi * 16 + lo] = true;
    } else if (in.size() - i >= 3 && in[i + 1] == '\\') {
      switch (in[i + 2]) {
        case 'b': taken['\b'] = true; break;
        case 't': taken['\t'] = true; break;
        case 'n': taken['\n'] = true; break;
        case 'f': taken['\f'] = true; break;
        case 'r': taken['\r'] = true; break;
        default: break;
      }
    }
    // Skip to the closing quote.
    for (++i; i < in.size() && in[i] != '"'; ++i)
      if (in[i] == '\\') ++i;
  }
  int marker = -1;
  for (int c = 1; c < 32 && marker < 0; ++c)
    if (!taken[c]) marker = c;
  if (marker < 0) return std::nullopt;

  static const char hex[] = "0123456789abcdef";
  const std::string prefix = std::string("\"\\u00") + hex[marker >> 4] + hex[marker & 0xf];

  Rewritten out;
  out.marker = static_cast<char>(marker);
  out.text.reserve(in.size());
  // Whether a value may begin here: at the start, after '[', ':' or a ',' inside a list.
  std::vector<char> open;  // '[' or '{'
  bool value_expected = true;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (is_json_space(c)) {
      out.text.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      const std::size_t start = i;
      for (++i; i < in.size() && in[i] != '"'; ++i)
        if (in[i] == '\\') ++i;
      i = std::min(i + 1, in.size());
      out.text.append(in.substr(start, i - start));
      value_expected = false;
      continue;
    }
    if (value_expected) {
      std::string_view word;
      for (std::string_view w : {kNaN, kInfinity, kMinusInfinity})
        if (word_at(in, i, w)) word = w;
      if (!word.empty()) {
        out.text += prefix;
        out.text += word;
        out.text.push_back('"');
        ++out.words;
        i += word.size();
        value_expected = false;
        continue;
      }
    }
    switch (c) {
      case '[':
        open.push_back('[');
        value_expected = true;
        break;
      case '{':
        open.push_back('{');
        value_expected = false;
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        value_expected = false;
        break;
      case ',': value_expected = !open.empty() && open.back() == '['; break;
      case ':': value_expected = true; break;
      default: value_expected = false; break;
    }
    out.text.push_back(c);
    ++i;
  }
  return out;
}

// Turns the markers back into numbers. Iterative: a stored document may nest deeply.
void restore_words(Json &root, char marker) {
  const std::string nan_marker = std::string(1, marker) + std::string(kNaN);
  const std::string inf_marker = std::string(1, marker) + std::string(kInfinity);
  const std::string minus_inf_marker = std::string(1, marker) + std::string(kMinusInfinity);
  std::vector<Json *> pending{&root};
  while (!pending.empty()) {
    Json *value = pending.back();
    pending.pop_back();
    if (value->is_string()) {
      const std::string &s = value->get_ref<const std::string &>();
      if (s.empty() || s[0] != marker) continue;
      if (s == nan_marker)
        *value = std::numeric_limits<double>::quiet_NaN();
      else if (s == inf_marker)
        *value = std::numeric_limits<double>::infinity();
      else if (s == minus_inf_marker)
        *value = -std::numeric_limits<double>::infinity();
    } else if (value->is_structured()) {
      for (Json &child : *value) pending.push_back(&child);
    }
  }
}

}  // namespace

QString exact_text(const std::string &utf8) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (utf8.size() >= 3 && utf8.compare(0, 3, kBom) == 0) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  }
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString exact_text_cut(const std::string &utf8, qsizetype max) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  if (utf8.size() < 3 || utf8.compare(0, 3, kBom) != 0) return cut_utf8(utf8, max);
  // The mark is kept, as exact_text keeps it. One byte past what cut_utf8 converts is
  // enough for it to see that the text goes on.
  const std::size_t enough = static_cast<std::size_t>(max - 1) * 4 + 1;
  return QChar(0xFEFF) + cut_utf8(utf8.substr(3, enough), max - 1);
}

std::optional<Json> read_stored_list(const QString &text, QString *error) {
  auto fail = [error](const char *why) -> std::optional<Json> {
    if (error) *error = QString::fromLatin1(why);
    return std::nullopt;
  };
  const QByteArray utf8 = text.toUtf8();
  const std::string_view in(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  std::optional<Json> doc;
  JsonRefusal refusal;
  if (in.find("NaN") == std::string_view::npos && in.find("Infinity") == std::string_view::npos) {
    doc = parse_json(utf8, &refusal);
  } else {
    const std::optional<Rewritten> rewritten = rewrite_words(in);
    if (!rewritten) return fail("the stored balance sheet is not valid JSON");
    doc = parse_json(QByteArray::fromStdString(rewritten->text), &refusal);
    if (doc && rewritten->words > 0) restore_words(*doc, rewritten->marker);
  }
  if (!doc && refusal.beyond_bound) {
    if (error) *error = QStringLiteral("the stored balance sheet is too large to read: ") + refusal.reason;
    return std::nullopt;
  }
  if (!doc) return fail("the stored balance sheet is not valid JSON");
  if (!doc->is_array()) return fail("the stored balance sheet is not a list");
  if (doc->size() > kMaxStoredItems) {
    if (error)
      *error = QStringLiteral("the stored balance sheet is too large to read: a list in it has more than %1 items")
                   .arg(kMaxStoredItems);
    return std::nullopt;
  }
  if (error) error->clear();
  return doc;
}

}  // namespace kelm
