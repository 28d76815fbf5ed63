// SuperEQ: an 18-band equaliser with gains in dB, as a linear-phase FIR filter. The gains are
// joined linearly over log frequency between the band centres; the filter's delay is taken back
// out, so the audio keeps its length and its place against the video.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

constexpr int kBands = 18;
constexpr double kCentres[kBands] = {55,   77,   110,  156,  220,  311,  440,  622,   880,
                                     1244, 1760, 2489, 3520, 4978, 7040, 9956, 14080, 19912};
constexpr int kTaps = 4095;  // odd: a whole-sample delay; 12 Hz steps at 48 kHz

// The gain (as a factor) at frequency f for the band gains in dB.
double GainAt(double f, const std::vector<double>& db) {
  if (f <= kCentres[0])
    return std::pow(10, db[0] / 20);
  for (int b = 1; b < kBands; ++b) {
    if (f <= kCentres[b]) {
      const double t = std::log(f / kCentres[b - 1]) / std::log(kCentres[b] / kCentres[b - 1]);
      return std::pow(10, (db[b - 1] + (db[b] - db[b - 1]) * t) / 20);
    }
  }
  return std::pow(10, db[kBands - 1] / 20);
}

// Frequency sampling of the response, symmetric taps, Hann window.
std::vector<float> DesignTaps(const std::vector<double>& db, int rate) {
  const int n = kTaps, bins = (n + 1) / 2;
  std::vector<double> response(bins);
  for (int k = 0; k < bins; ++k)
    response[k] = GainAt(double(k) * rate / n, db);
  const int centre = (n - 1) / 2;
  std::vector<float> taps(n);
  for (int i = 0; i < n; ++i) {
    double sum = response[0];
    for (int k = 1; k < bins; ++k)
      sum += 2 * response[k] * std::cos(2 * M_PI * k * (i - centre) / n);
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / n);
    taps[i] = static_cast<float>(sum / n * window);
  }
  return taps;
}

class SuperEq : public FilterClip {
 public:
  SuperEq(PClip float_audio, std::vector<float> taps)
      : FilterClip(std::move(float_audio)), taps_(std::move(taps)) {}

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int channels = vi_.channels, half = (kTaps - 1) / 2;
    std::vector<float> in(static_cast<size_t>(count + kTaps - 1) * channels);
    child_->GetAudio(in.data(), start - half, count + kTaps - 1);
    auto* out = static_cast<float*>(buffer);
    for (int64_t s = 0; s < count; ++s) {
      for (int c = 0; c < channels; ++c) {
        const float* x = in.data() + s * channels + c;
        float sum = 0;
        for (int t = 0; t < kTaps; ++t)
          sum += taps_[t] * x[static_cast<size_t>(t) * channels];
        out[s * channels + c] = sum;
      }
    }
  }

 private:
  std::vector<float> taps_;
};

Value MakeSuperEq(const PClip& clip, std::vector<double> db) {
  if (!clip->GetVideoInfo().HasAudio())
    return clip;
  for (double g : db) {
    if (!(std::abs(g) <= 60))
      throw Error("SuperEQ: band gains must be within -60 and +60 dB");
  }
  db.resize(kBands, 0.0);
  PClip audio = ConvertAudio(clip, SampleType::kFloat);
  return PClip(std::make_shared<SuperEq>(audio, DesignTaps(db, audio->GetVideoInfo().audio_rate)));
}

// A foobar2000 preset: 18 integer gains in dB, one a line.
std::vector<double> ReadPreset(const std::string& path, const std::string& written) {
  std::ifstream in(path);
  std::vector<double> db;
  std::string line;
  while (db.size() < kBands && std::getline(in, line)) {
    char* end = nullptr;
    const long v = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str())
      throw Error("SuperEQ: \"" + written + "\" holds \"" + line + "\", not a gain in dB");
    db.push_back(static_cast<double>(v));
  }
  if (db.size() < kBands)
    throw Error("SuperEQ: \"" + written + "\" (" + path + ") holds fewer than 18 gains");
  return db;
}

}  // namespace

void RegisterEqualizer(FunctionTable& table) {
  table.Add("SuperEQ", "cs", [](const Arguments& a, Environment& env) {
    const std::string& written = a[1].AsString();
    std::string path;
    try {
      path = env.ResolveInputPath(written);
    } catch (const Error& e) {
      throw Error(std::string("SuperEQ: ") + e.what(), e.Kind());
    }
    return MakeSuperEq(a[0].AsClip(), ReadPreset(path, written));
  });
  table.Add("SuperEQ", "cff*", [](const Arguments& a, Environment&) {
    std::vector<double> db = {a[1].AsFloat()};
    for (const Value& v : a[2].AsArray())
      db.push_back(v.AsFloat());
    if (db.size() > kBands)
      throw Error("SuperEQ: at most 18 bands");
    return MakeSuperEq(a[0].AsClip(), db);
  });
}

}  // namespace avs
