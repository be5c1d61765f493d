// JSON lines and fields of the programs and the saved list: Qt's writer, keys in the
// order given, numbers with a point, and texts that are bytes come back exactly.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/Json.h"
#include "support/JsonCheck.h"

namespace quenza {
namespace {

using test::IsJson;
using test::IsUtf8;

// Its bytes are not valid UTF-8, so both TJsonLine and PutText must add a base64 companion key for
// it.
const std::string kNotUtf8 = std::string("/v/clip\xff\xfe.wav");

// Parses one line with Qt and reports a parse error as a non-fatal failure that names the line; a
// failed parse yields an empty object, so checks made on it afterwards fail too.
QJsonObject Parsed(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  return doc.object();
}

// Keys come out in the order Add was called, unlike a QJsonObject, which sorts them. Doubles get
// three decimals, so 2.0904 is written 2.090 and -0.0005 is written -0.001, and NaN becomes null.
// The 64-bit integer keeps all its digits, and an empty nested line is written {}.
TEST(app_Json, LinesKeepTheOrderOfTheirKeysAndAPointInNumbers) {
  const std::string line = TJsonLine()
                               .Add("event", "summary")
                               .Add("profile", 200)
                               .Add("converted", std::int64_t{1} << 40)
                               .Add("seconds", 2.0904)
                               .Add("drift", -0.0005)
                               .Add("none", std::nan(""))
                               .Add("ok", true)
                               .Add("files", std::vector<TJsonLine>{TJsonLine().Add("input", "a"), TJsonLine()})
                               .Text();
  EXPECT_EQ(line,
            "{\"event\":\"summary\",\"profile\":200,\"converted\":1099511627776,\"seconds\":2.090,\"drift\":-0.001,"
            "\"none\":null,\"ok\":true,\"files\":[{\"input\":\"a\"},{}]}");
  // The hand-built text must also be valid JSON in its own right.
  EXPECT_TRUE(IsJson(line));
}

TEST(app_Json, TextsAreEscapedByQt) {
  // Quotes, a backslash, a tab, a newline, a control byte and valid multi-byte characters must all
  // be escaped or kept so that the line stays valid JSON.
  const std::string text = std::string("say \"hi\"\\ tab\t nl\n bell\x07 ") + "\xc3\xa9\xe6\x97\xa5 /x";
  const std::string line = TJsonLine().Add("message", text).Text();
  EXPECT_TRUE(IsJson(line)) << line;
  EXPECT_TRUE(IsUtf8(line));
  // Text that is valid UTF-8 gets no base64 companion.
  EXPECT_EQ(line.find("message_base64"), std::string::npos);
  EXPECT_EQ(Parsed(line).value("message").toString().toStdString(), text);
}

// A name of the bytes 0xFF 0xFE: the line is still UTF-8 JSON, the text shows the name
// for reading, and its bytes follow in base64 right after it.
TEST(app_Json, ANameThatIsNotUtf8ComesBackExactly) {
  // The second key shows that the companion goes straight after its own text and before the next
  // key.
  const std::string line = TJsonLine().Add("input", kNotUtf8).Add("output", "/o/x.mp3").Text();
  EXPECT_TRUE(IsJson(line)) << line;
  EXPECT_TRUE(IsUtf8(line)) << line;
  // Each invalid byte appears in the readable text as U+FFFD, written as the bytes EF BF BD.
  EXPECT_EQ(line,
            "{\"input\":\"/v/clip\xef\xbf\xbd\xef\xbf\xbd.wav\",\"input_base64\":\"L3YvY2xpcP/+Lndhdg==\","
            "\"output\":\"/o/x.mp3\"}");
  const QJsonObject o = Parsed(line);
  // The readable text holds replacement characters, so getting the original bytes back shows that
  // TakeText reads the base64 companion when one is present.
  EXPECT_EQ(TakeText(o, "input"), kNotUtf8);
  EXPECT_EQ(TakeText(o, "output"), "/o/x.mp3");

  // The same rule in objects.
  struct TCase {
    std::string Bytes;
    bool Extra;
  };
  // Extra is true only for bytes that are not valid UTF-8, such as the encoded surrogate and the
  // overlong form. An empty text, a four-byte character and an embedded NUL need no companion.
  for (const TCase& c : {TCase{kNotUtf8, true}, TCase{"plain", false}, TCase{"", false},
                         TCase{"\xed\xa0\x80 surrogate", true}, TCase{"\xc0\xaf overlong", true},
                         TCase{"\xf0\x9f\x8e\xac film", false}, TCase{std::string("nul\0byte", 8), false}}) {
    QJsonObject object;
    PutText(object, "name", c.Bytes);
    EXPECT_EQ(object.contains("name_base64"), c.Extra) << c.Bytes;
    const QByteArray json = QJsonDocument(object).toJson();
    EXPECT_TRUE(IsUtf8(json.toStdString()));
    EXPECT_EQ(TakeText(QJsonDocument::fromJson(json).object(), "name"), c.Bytes);
  }
}

TEST(app_Json, TakeTextRefusesWhatIsNotAText) {
  // The object holds a number, a plain text, a text whose companion is not valid base64, and a
  // text whose companion is not a string.
  const QJsonObject o = QJsonDocument::fromJson(R"({"n": 5, "t": "x", "b": "x", "b_base64": "%%%",
                                                   "w": "x", "w_base64": 7})")
                            .object();
  // A value that is not a string and a missing key both give no result.
  EXPECT_FALSE(TakeText(o, "n"));
  EXPECT_FALSE(TakeText(o, "missing"));
  EXPECT_EQ(TakeText(o, "t"), "x");
  // A bad companion makes the whole field fail; TakeText does not fall back to the readable text.
  EXPECT_FALSE(TakeText(o, "b"));
  EXPECT_FALSE(TakeText(o, "w"));
}

}  // namespace
}  // namespace quenza
