#pragma once
// JSON of the programs and of the saved file list, written and read with Qt's JSON
// classes.
//
// Texts are bytes (file names above all). A text that is valid UTF-8 is written as it
// is. Any other is written lossily for reading (each byte that is not part of valid
// UTF-8 shown as U+FFFD) and, right after it, exactly under the same key with "_base64"
// appended: the bytes in standard base64. A reader takes the "_base64" value when there
// is one, else the text.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenza {

// The bytes are valid UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), so that read as UTF-8 they give themselves back exactly.
bool IsLosslessUtf8(std::string_view bytes);
// The key of a text's exact bytes: key + "_base64".
QString BytesKey(QLatin1StringView key);

// Puts a text under key (and its bytes under BytesKey(key) when it is not UTF-8).
void PutText(QJsonObject& object, QLatin1StringView key, const std::string& bytes);
// The text under key, its bytes taken from BytesKey(key) when present; nothing when
// the key is missing, either value is not a string or the base64 is not valid.
std::optional<std::string> TakeText(const QJsonObject& object, QLatin1StringView key);
inline std::optional<std::string> TakeText(const QJsonObject& object, const char* key) {
  return TakeText(object, QLatin1StringView(key));
}
inline void PutText(QJsonObject& object, const char* key, const std::string& bytes) {
  PutText(object, QLatin1StringView(key), bytes);
}

// One JSON object on one line, its keys in the order they are added (the programs'
// event lines keep a fixed order, which QJsonObject does not).
class TJsonLine {
 public:
  // A text: lossless as described above.
  TJsonLine& Add(const char* key, const std::string& value);
  TJsonLine& Add(const char* key, const char* value) { return Add(key, std::string(value)); }
  TJsonLine& Add(const char* key, std::int64_t value);
  TJsonLine& Add(const char* key, int value) { return Add(key, static_cast<std::int64_t>(value)); }
  // Three decimals with a point in every locale; null when not finite.
  TJsonLine& Add(const char* key, double value);
  TJsonLine& Add(const char* key, bool value);
  // An array of objects.
  TJsonLine& Add(const char* key, const std::vector<TJsonLine>& objects);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  void Key(const char* key);
  std::string body_;
};

}  // namespace quenza
