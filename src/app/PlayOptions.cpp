/*
 * Turns quenza-play's arguments into TPlayOptions and builds the one-object-per-line JSON event
 * texts it prints. ParsePlayOptions goes through the arguments once, with ParseNumber and ParseInt
 * checking option values; each Json*Line helper chains keys onto a TJsonLine in a fixed order.
 */
#include "app/PlayOptions.h"

#include "app/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/NumberText.h"

namespace quenza {

namespace {

// A number with a point; blanks before it are allowed, as strtod allows them.
bool ParseNumber(const std::string& text, double& value) {
  // Only leading blanks are skipped; text that is all blanks is no number.
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string::npos) return false;
  const std::optional<double> v = DoubleFromText(std::string_view(text).substr(start));
  // Infinite and NaN results are refused, so only finite numbers reach the options.
  if (!v || !std::isfinite(*v)) return false;
  value = *v;
  return true;
}

bool ParseInt(const std::string& text, int& value) {
  double v;
  // Accepts only a whole value no larger than 1e9 in size, so the cast below always fits in an
  // int.
  if (!ParseNumber(text, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

std::string PlayUsage() {
  return "usage: quenza-play [--headless] [--json] [--seek S] [--pause-at S] [--step N]\n"
         "                   [--volume 0..128] [--mute] [--snapshot FILE.bmp] FILE\n";
}

std::optional<TPlayOptions> ParsePlayOptions(const std::vector<std::string>& args, std::string& error) {
  TPlayOptions o;
  // Takes the argument after the option as its value and moves i past it, so a value that starts
  // with '-' is still taken as the value. With no argument left, it sets "<option> needs a value".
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
      // Both time options share one check; a negative value such as "-1" is read and then refused,
      // because a value below 0 means "none" in TPlayOptions.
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
      // The count is parsed straight into o.Steps; on a failure the whole parse returns nullopt,
      // so the partly set field is never used.
      if (!ParseInt(*v, o.Steps) || o.Steps < 0) {
        error = "--step: not a count: " + *v;
        return std::nullopt;
      }
    } else if (a == "--volume") {
      const std::string* v = value(i, a);
      if (!v) return std::nullopt;
      // Volume must be an integer from 0 to 128, for example "64"; "129" or "1.5" is refused.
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
  // --help alone needs no file, so usage can be shown without one.
  if (o.File.empty() && !o.Help) {
    error = "no file given";
    return std::nullopt;
  }
  return o;
}

std::string JsonOpenLine(int64_t durationUs, int width, int height) {
  // Keys come out in the order they are added: event, duration_us, width, height.
  return TJsonLine().Add("event", "open").Add("duration_us", durationUs).Add("width", width).Add("height", height).Text();
}

std::string JsonPositionLine(int64_t ptsUs) { return TJsonLine().Add("event", "position").Add("pts_us", ptsUs).Text(); }

std::string JsonStateLine(TPlayState state) {
  // The state goes out by name, as PlayStateName gives it.
  return TJsonLine().Add("event", "state").Add("state", PlayStateName(state)).Text();
}

std::string JsonErrorLine(const std::string& message) {
  return TJsonLine().Add("event", "error").Add("message", message).Text();
}

std::string JsonSummaryLine(const TPlayStatistics& stats, double wallSeconds) {
  // The summary reports frames shown and dropped, the largest audio/video drift in seconds, and
  // the wall-clock time of the run.
  return TJsonLine()
      .Add("event", "summary")
      .Add("shown", stats.Shown)
      .Add("dropped", stats.Dropped)
      .Add("max_av_drift_s", stats.MaxAVDrift)
      .Add("wall_s", wallSeconds)
      .Text();
}

}  // namespace quenza
