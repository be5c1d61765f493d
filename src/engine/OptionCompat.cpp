/*
 * Maps legacy encoder names and legacy encoder options to their current forms. Encoder names are a
 * linear lookup in a static table. TranslateLegacyOption dispatches on the option name to
 * translators that split '+'/'-' flag strings into signed tokens. Recognised tokens become
 * separate options when the pending video encoder takes them. Unrecognised tokens stay under the
 * original option name, and what the encoder cannot use is recorded in dropped. The kind stays
 * None when nothing legacy was found, becomes Translated when options remain, and Dropped when
 * none do.
 */
#include "engine/OptionCompat.h"

#include <set>

namespace quenza {

const std::vector<TCompatEncoderRow>& CompatEncoderTable() {
  static const std::vector<TCompatEncoderRow> rows = {
      {"libfaac", "aac"},
      {"vorbis", "libvorbis"},
      {"opus", "libopus"},
  };
  return rows;
}

std::string CompatEncoderName(const std::string& name) {
  // The first matching row wins; unknown names come back unchanged.
  for (const TCompatEncoderRow& row : CompatEncoderTable())
    if (name == row.legacy) return row.current;
  return name;
}

namespace {

struct FlagToken {
  char sign;  // '+' or '-'
  std::string name;
};

// "+a-b+c" -> {+a, -b, +c}; a leading token without sign counts as '+'.
std::vector<FlagToken> SplitFlags(const std::string& value) {
  std::vector<FlagToken> tokens;
  FlagToken cur{'+', ""};
  for (char c : value) {
    if (c == '+' || c == '-') {
      if (!cur.name.empty()) tokens.push_back(cur);
      // A token is pushed only with a non-empty name, so "++a" or a trailing sign adds nothing,
      // and the last sign before a name counts: "+-a" gives -a.
      cur = {c, ""};
    } else {
      cur.name += c;
    }
  }
  if (!cur.name.empty()) tokens.push_back(cur);
  return tokens;
}

bool IsX264(const std::string& encoder) { return encoder == "libx264" || encoder == "libx264rgb"; }

bool IsMpegVideo12(const std::string& encoder) {
  return encoder == "mpeg1video" || encoder == "mpeg2video";
}

struct X264Flag {
  const char* legacy;
  const char* option;
  const char* on;
  const char* off;
};
// Each legacy flags2 name with its x264 option and the values for '+' and '-'; b-pyramid takes
// words instead of 1 and 0.
constexpr X264Flag kX264Flags2[] = {
    {"dct8x8", "8x8dct", "1", "0"},       {"wpred", "weightb", "1", "0"},
    {"mixed_refs", "mixed-refs", "1", "0"}, {"fastpskip", "fast-pskip", "1", "0"},
    {"mbtree", "mbtree", "1", "0"},       {"bpyramid", "b-pyramid", "normal", "none"},
    {"aud", "aud", "1", "0"},             {"psy", "psy", "1", "0"},
};

std::string JoinFlags(const std::vector<FlagToken>& tokens) {
  std::string out;
  for (const FlagToken& t : tokens) out += t.sign + t.name;
  return out;
}

TCompatOption TranslateFlags2(const std::string& value, const std::string& encoder) {
  TCompatOption r;
  std::vector<FlagToken> keep;
  std::string dropped;
  for (const FlagToken& t : SplitFlags(value)) {
    const X264Flag* row = nullptr;
    for (const X264Flag& f : kX264Flags2)
      if (t.name == f.legacy) row = &f;
    if (!row) {
      keep.push_back(t);
      continue;
    }
    r.kind = TCompatOption::Translated;
    if (IsX264(encoder))
      r.options.emplace_back(row->option, t.sign == '+' ? row->on : row->off);
    else
      dropped += t.sign + t.name;
  }
  // No legacy token was found: None, so the caller applies flags2 as given.
  if (r.kind == TCompatOption::None) return r;
  // Remaining flags2 bits go first, so they are applied before the translated options;
  // "+dct8x8+bitexact" for libx264 gives flags2=+bitexact, then 8x8dct=1.
  if (!keep.empty()) r.options.insert(r.options.begin(), {"flags2", JoinFlags(keep)});
  if (!dropped.empty()) r.dropped = "flags2=" + dropped;
  // A legacy-only value for another encoder leaves nothing to apply.
  if (r.options.empty()) r.kind = TCompatOption::Dropped;
  return r;
}

TCompatOption TranslatePartitions(const std::string& value, const std::string& encoder) {
  static const std::pair<const char*, const char*> kParts[] = {
      {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"},
      {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"}};
  std::vector<FlagToken> tokens = SplitFlags(value);
  // An empty value gives None.
  if (tokens.empty()) return {};
  std::set<std::string> on;
  for (const FlagToken& t : tokens) {
    const char* part = nullptr;
    for (const auto& [legacy, current] : kParts)
      if (t.name == legacy) part = current;
    if (!part) return {};  // not the legacy syntax
    // Tokens apply in order, so "+parti4x4-parti4x4" leaves i4x4 off.
    if (t.sign == '+')
      on.insert(part);
    else
      on.erase(part);
  }
  TCompatOption r;
  if (!IsX264(encoder)) {
    r.kind = TCompatOption::Dropped;
    r.dropped = "partitions=" + value;
    return r;
  }
  std::string list;
  // The list follows table order, not input order: "+partb8x8+parti4x4" gives "i4x4,b8x8", and
  // with every part off the value is "none".
  for (const auto& [legacy, current] : kParts)
    if (on.count(current)) list += (list.empty() ? "" : ",") + std::string(current);
  r.kind = TCompatOption::Translated;
  r.options.emplace_back("partitions", list.empty() ? "none" : list);
  return r;
}

TCompatOption TranslateScanOffset(const std::string& value, const std::string& encoder) {
  TCompatOption r;
  std::vector<FlagToken> keep;
  bool found = false;
  char sign = '+';
  for (const FlagToken& t : SplitFlags(value)) {
    if (t.name == "scan_offset") {
      found = true;
      sign = t.sign;
    } else {
      keep.push_back(t);
    }
  }
  // Without scan_offset the result is None, and flags is applied unchanged.
  if (!found) return r;
  r.kind = TCompatOption::Translated;
  if (!keep.empty()) r.options.emplace_back("flags", JoinFlags(keep));
  // The last scan_offset token decides the sign; other encoders get only the remaining flags, with
  // the bit logged as dropped.
  if (IsMpegVideo12(encoder))
    r.options.emplace_back("scan_offset", sign == '+' ? "1" : "0");
  else
    r.dropped = std::string("flags=") + sign + "scan_offset";
  if (r.options.empty()) r.kind = TCompatOption::Dropped;
  return r;
}

TCompatOption X264Only(const std::string& name, const std::string& value,
                       const std::string& encoder, const char* current, bool negativeIsOff) {
  TCompatOption r;
  // Only cqp treats a leading '-' as the legacy "off": "-1" is dropped, and "20" becomes qp=20 for
  // libx264.
  bool off = negativeIsOff && !value.empty() && value[0] == '-';
  if (!IsX264(encoder) || off) {
    r.kind = TCompatOption::Dropped;
    r.dropped = name + "=" + value;
  } else {
    r.kind = TCompatOption::Translated;
    r.options.emplace_back(current, value);
  }
  return r;
}

}  // namespace

TCompatOption TranslateLegacyOption(const std::string& name, const std::string& value,
                                    const std::string& videoEncoder) {
  // Values are passed on untrimmed; any other option name returns None.
  if (name == "flags2") return TranslateFlags2(value, videoEncoder);
  if (name == "partitions") return TranslatePartitions(value, videoEncoder);
  if (name == "flags") return TranslateScanOffset(value, videoEncoder);
  if (name == "directpred") return X264Only(name, value, videoEncoder, "direct-pred", false);
  if (name == "cqp") return X264Only(name, value, videoEncoder, "qp", true);
  return {};
}

}  // namespace quenza
