/*
 * Writes and reads texts made of arbitrary bytes as JSON. A validator decides whether bytes are
 * strict UTF-8; PutText and TJsonLine's text Add write the base64 companion key only when they are
 * not, and TakeText prefers that companion when it is present. TJsonLine builds one object as a
 * string: each Add calls Key to place the comma and the quoted key, then appends its value, so
 * keys keep their call order. Strings are escaped by letting Qt serialize a one-element array and
 * cutting off its brackets.
 */
#include "app/Json.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

#include "engine/NumberText.h"

namespace quenza {

namespace {

// The explicit length keeps embedded NUL bytes.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// One value as Qt writes it (strings escaped, UTF-8 kept): the compact array of that one
// value without its brackets.
std::string Encoded(const QJsonValue& value) {
  // Example: the text a"b serializes as ["a\"b"], and mid(1, size - 2) keeps "a\"b" with its
  // quotes.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2).toStdString();
}

}  // namespace

bool IsLosslessUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int more;
    unsigned code, least;
    // The lead byte fixes how many continuation bytes follow, its payload bits and the smallest
    // code point that length may encode; C0, C1 and F5..FF never lead.
    if (c >= 0xC2 && c <= 0xDF)
      more = 1, code = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2, code = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3, code = c & 0x07, least = 0x10000;
    else
      return false;
    // A sequence needs more + 1 bytes; example: E2 82 at the very end gives more = 2 with only 2
    // bytes left, so it is rejected as truncated.
    if (end - p <= more) return false;
    for (int k = 1; k <= more; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[k] & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong; F4 90 80 80 decodes to
    // 0x110000, above the limit.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

QString BytesKey(QLatin1StringView key) { return key + QLatin1StringView("_base64"); }

void PutText(QJsonObject& object, QLatin1StringView key, const std::string& bytes) {
  object.insert(key, QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // The plain text is always written as well, so a reader that ignores the companion still gets a
  // lossy text.
  if (!IsLosslessUtf8(bytes)) object.insert(BytesKey(key), QString::fromLatin1(Bytes(bytes).toBase64()));
}

std::optional<std::string> TakeText(const QJsonObject& object, QLatin1StringView key) {
  const QJsonValue text = object.value(key);
  if (!text.isString()) return std::nullopt;
  const QJsonValue bytes = object.value(BytesKey(key));
  // Without a companion the string itself is the text, turned back into UTF-8 bytes.
  if (bytes.isUndefined()) return text.toString().toStdString();
  if (!bytes.isString()) return std::nullopt;
  // With this option malformed base64 makes the result false instead of being decoded in part.
  const auto decoded =
      QByteArray::fromBase64Encoding(bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded.toStdString();
}

void TJsonLine::Key(const char* key) {
  // A comma goes before every key but the first.
  if (!body_.empty()) body_ += ",";
  body_ += Encoded(QString::fromUtf8(key)) + ":";
}

TJsonLine& TJsonLine::Add(const char* key, const std::string& value) {
  Key(key);
  // fromUtf8 replaces invalid sequences, so this is the lossy form; the exact bytes follow under
  // key_base64, as PutText writes them.
  body_ += Encoded(QString::fromUtf8(Bytes(value)));
  if (!IsLosslessUtf8(value)) {
    body_ += "," + Encoded(BytesKey(QLatin1StringView(key))) + ":";
    body_ += Encoded(QString::fromLatin1(Bytes(value).toBase64()));
  }
  return *this;
}

TJsonLine& TJsonLine::Add(const char* key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

TJsonLine& TJsonLine::Add(const char* key, double value) {
  Key(key);
  // A point in every locale: "0,000" is not JSON.
  body_ += std::isfinite(value) ? FixedToText(value, 3) : std::string("null");
  return *this;
}

TJsonLine& TJsonLine::Add(const char* key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

TJsonLine& TJsonLine::Add(const char* key, const std::vector<TJsonLine>& objects) {
  Key(key);
  body_ += "[";
  // Each object is inserted with its own braces, with commas between them.
  for (std::size_t i = 0; i < objects.size(); ++i) body_ += (i ? "," : "") + objects[i].Text();
  body_ += "]";
  return *this;
}

}  // namespace quenza
