#include "app/PlayOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quenza {

namespace {

bool ParseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

bool ParseInt(const std::string& text, int& value) {
  double v;
  if (!ParseNumber(text, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  value = static_cast<int>(v);
  return true;
}

std::string Fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

}  // namespace

std::string PlayUsage() {
  return "usage: quenza-play [--headless] [--json] [--seek S] [--pause-at S] [--step N]\n"
         "                   [--volume 0..128] [--mute] [--snapshot FILE.bmp] FILE\n";
}

std::optional<TPlayOptions> ParsePlayOptions(const std::vector<std::string>& args, std::string& error) {
  TPlayOptions o;
  auto value = [&](size_t& i, const std::string& name) -> const std::string* {
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return nullptr;
    }
    return &args[++i];
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--headless") {
      o.Headless = true;
    } else if (a == "--json") {
      o.Json = true;
    } else if (a == "--mute") {
      o.Mute = true;
    } else if (a == "--help" || a == "-h") {
      o.Help = true;
    } else if (a == "--seek" || a == "--pause-at") {
      const std::string* v = value(i, a);
      double seconds;
      if (!v) return std::nullopt;
      if (!ParseNumber(*v, seconds) || seconds < 0) {
        error = a + ": not a time in seconds: " + *v;
        return std::nullopt;
      }
      (a == "--seek" ? o.Seek : o.PauseAt) = seconds;
    } else if (a == "--step") {
      const std::string* v = value(i, a);
      if (!v) return std::nullopt;
      if (!ParseInt(*v, o.Steps) || o.Steps < 0) {
        error = "--step: not a count: " + *v;
        return std::nullopt;
      }
    } else if (a == "--volume") {
      const std::string* v = value(i, a);
      if (!v) return std::nullopt;
      if (!ParseInt(*v, o.Volume) || o.Volume < 0 || o.Volume > 128) {
        error = "--volume: not a volume 0..128: " + *v;
        return std::nullopt;
      }
    } else if (a == "--snapshot") {
      const std::string* v = value(i, a);
      if (!v) return std::nullopt;
      o.Snapshot = *v;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      error = "unknown option " + a;
      return std::nullopt;
    } else if (o.File.empty()) {
      o.File = a;
    } else {
      error = "only one file can be played";
      return std::nullopt;
    }
  }
  if (o.File.empty() && !o.Help) {
    error = "no file given";
    return std::nullopt;
  }
  return o;
}

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonOpenLine(int64_t durationUs, int width, int height) {
  return "{\"event\":\"open\",\"duration_us\":" + std::to_string(durationUs) + ",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + "}";
}

std::string JsonPositionLine(int64_t ptsUs) {
  return "{\"event\":\"position\",\"pts_us\":" + std::to_string(ptsUs) + "}";
}

std::string JsonStateLine(TPlayState state) {
  return std::string("{\"event\":\"state\",\"state\":\"") + PlayStateName(state) + "\"}";
}

std::string JsonErrorLine(const std::string& message) {
  return "{\"event\":\"error\",\"message\":" + JsonQuote(message) + "}";
}

std::string JsonSummaryLine(const TPlayStatistics& stats, double wallSeconds) {
  return "{\"event\":\"summary\",\"shown\":" + std::to_string(stats.Shown) +
         ",\"dropped\":" + std::to_string(stats.Dropped) + ",\"max_av_drift_s\":" + Fixed(stats.MaxAVDrift) +
         ",\"wall_s\":" + Fixed(wallSeconds) + "}";
}

}  // namespace quenza
