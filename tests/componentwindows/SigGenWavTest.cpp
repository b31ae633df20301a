// The signal generator's window driving a chart offline: each shape chosen in the window
// produces that shape in the WAV file of a write-file after the generator, checked by frequency
// and level against the shape's own Fourier series and moments.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/DspTestSupport.h"
#include "support/SignalWindowRig.h"
#include "componentwindows/TSigGenForm.h"

namespace tarvex {
namespace {

using test::Gesture;
using test::SignalWindowRig;

constexpr int kRate = 8000;
constexpr double kLevel = 0.25;  // the generator's default level, 25 %

// The left channel of a 16-bit stereo WAV file as floats.
std::uint32_t GetLE(const std::vector<unsigned char>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::vector<float> LeftChannel(const std::string& path, std::uint32_t& rate) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  std::size_t at = 12;
  rate = 0;
  while (at + 8 <= b.size()) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    const std::uint32_t size = GetLE(b, at + 4, 4);
    if (id == "fmt ") rate = GetLE(b, at + 12, 4);
    if (id == "data") {
      for (std::size_t i = at + 8; i + 4 <= at + 8 + size && i + 4 <= b.size(); i += 4)
        out.push_back(static_cast<std::int16_t>(GetLE(b, i, 2)) / 32768.0f);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

double Rms(const std::vector<float>& x, std::size_t first, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = first; i < first + count; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// The frequency of a window of samples from its rising zero crossings.
double CrossingFrequency(const std::vector<float>& x, std::size_t first, std::size_t count) {
  int rises = 0;
  for (std::size_t i = first + 1; i < first + count; ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++rises;
  return rises * static_cast<double>(kRate) / static_cast<double>(count);
}

// The window records a gesture, the engine applies it.
void Do(SignalWindowRig& rig, QWidget* control, Gesture g, const char* text = nullptr) {
  test::Perform(rig.m_pForm, control, g, Qt::Key_unknown, text);
  rig.Settle();
}

// Sets the shape in the window's drop-down list by keys, one item at a time.
void ChooseShape(SignalWindowRig& rig, const QString& name) {
  auto* form = rig.Form<TSigGenForm>();
  while (form->ShapeCBox->currentText() != name) {
    const int before = form->ShapeCBox->currentIndex();
    Do(rig, form->ShapeCBox, Gesture::ComboDown);
    ASSERT_NE(form->ShapeCBox->currentIndex(), before) << name.toStdString();
  }
  EXPECT_EQ(rig.ComponentValue("Shape"), double(static_cast<std::int16_t>(TSigGenForm::ShapeFromText(name))));
}

// Runs a chart of the generator into a write-file while the window sets it up; returns the last
// second of the file's left channel.
template <typename Setup>
std::vector<float> Render(const std::filesystem::path& wav, Setup&& setup) {
  {
    SignalWindowRig rig(kSigGen, kRate, {}, wav.string());
    if (rig.m_pForm == nullptr) return {};
    setup(rig, rig.Form<TSigGenForm>());
    rig.Run(2000);
  }  // the write-file closes its file with the chart
  std::uint32_t rate = 0;
  std::vector<float> x = LeftChannel(wav.string(), rate);
  EXPECT_EQ(rate, static_cast<std::uint32_t>(kRate));
  EXPECT_GE(x.size(), static_cast<std::size_t>(kRate));
  if (x.size() < static_cast<std::size_t>(kRate)) return {};
  return std::vector<float>(x.end() - kRate, x.end());
}

constexpr double kPi = test::kPi;

// Periodic shapes at 490 Hz (a whole number of periods in the second measured, and not a divisor
// of the rate, so that the samples fall across the whole period): the fundamental's amplitude
// from the shape's Fourier series, the RMS level from its moments, and a quiet neighbourhood
// around the fundamental.
TEST(SigGenWav, PeriodicShapesChosenInTheWindow) {
  test::TempFolder folder("tarvex-siggen-wav-");
  const struct {
    const char* shape;
    double fundamental;  // amplitude of the 490 Hz component, as a multiple of the level
    double rms;          // RMS as a multiple of the level
  } rows[] = {
      {"Sin", 1.0, 1.0 / std::sqrt(2.0)},
      {"Square", 4.0 / kPi, 1.0},
      {"Sawtooth", 2.0 / kPi, 1.0 / std::sqrt(3.0)},
      {"Triangle", 8.0 / (kPi * kPi), 1.0 / std::sqrt(3.0)},
      // 25 % of each period at one sign: (4 / pi) sin(pi / 4).
      {"Rectangle", 4.0 / kPi * std::sin(kPi / 4.0), 1.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shape);
    const std::vector<float> x = Render(folder.path / (std::string(r.shape) + ".wav"),
                                        [&](SignalWindowRig& rig, TSigGenForm* form) {
      Do(rig, form->FreqNumLabel, Gesture::Typed, "490");
      ChooseShape(rig, r.shape);
    });
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kRate));
    EXPECT_NEAR(test::GoertzelAmplitude(x, 0, x.size(), 490, kRate), r.fundamental * kLevel,
                0.02 * r.fundamental * kLevel);
    EXPECT_NEAR(Rms(x, 0, x.size()), r.rms * kLevel, 0.02 * r.rms * kLevel);
    for (double f : {390.0, 440.0, 540.0, 590.0})
      EXPECT_LT(test::GoertzelAmplitude(x, 0, x.size(), f, kRate), 0.01 * kLevel) << f << " Hz";
    if (std::string(r.shape) == "Rectangle") {
      std::size_t negative = 0;
      for (float v : x) negative += v < 0.0f ? 1 : 0;
      EXPECT_NEAR(static_cast<double>(negative) / x.size(), 0.25, 0.01);
    }
  }
}

TEST(SigGenWav, HarmonicsNoiseAndChirp) {
  test::TempFolder folder("tarvex-siggen-wav-");
  {
    SCOPED_TRACE("harmonics: 100 Hz fundamental, the first two at 50 %");
    const std::vector<float> x = Render(folder.path / "harmonics.wav", [](SignalWindowRig& rig, TSigGenForm*) {
      ChooseShape(rig, "Harmonics");
    });
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kRate));
    EXPECT_NEAR(test::GoertzelAmplitude(x, 0, x.size(), 100, kRate), 0.5 * kLevel, 0.01 * kLevel);
    EXPECT_NEAR(test::GoertzelAmplitude(x, 0, x.size(), 200, kRate), 0.5 * kLevel, 0.01 * kLevel);
    EXPECT_LT(test::GoertzelAmplitude(x, 0, x.size(), 300, kRate), 0.01 * kLevel);
    EXPECT_LT(test::GoertzelAmplitude(x, 0, x.size(), 150, kRate), 0.01 * kLevel);
  }
  {
    SCOPED_TRACE("noise: uniform over the level, no tone");
    const std::vector<float> x = Render(folder.path / "noise.wav", [](SignalWindowRig& rig, TSigGenForm*) {
      ChooseShape(rig, "Noise");
    });
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kRate));
    EXPECT_NEAR(Rms(x, 0, x.size()), kLevel / std::sqrt(3.0), 0.05 * kLevel / std::sqrt(3.0));
    for (double f : {100.0, 500.0, 1000.0})
      EXPECT_LT(test::GoertzelAmplitude(x, 0, x.size(), f, kRate), 0.05 * kLevel) << f << " Hz";
  }
  {
    SCOPED_TRACE("chirp: 500 to 2000 Hz over 1 s, again and again");
    const std::vector<float> x = Render(folder.path / "chirp.wav", [](SignalWindowRig& rig, TSigGenForm* form) {
      Do(rig, form->DurationNumLabel, Gesture::Typed, "1");
      ChooseShape(rig, "Chirp");
    });
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kRate));
    // 50 ms windows: each lies on the sweep, the lowest near its start, the highest near its end.
    double lowest = 1e9;
    double highest = 0.0;
    for (std::size_t w = 0; w + 400 <= x.size(); w += 400) {
      const double f = CrossingFrequency(x, w, 400);
      EXPECT_GE(f, 460.0) << w;
      EXPECT_LE(f, 2040.0) << w;
      lowest = std::min(lowest, f);
      highest = std::max(highest, f);
    }
    EXPECT_LT(lowest, 640.0);
    EXPECT_GT(highest, 1860.0);
    EXPECT_NEAR(Rms(x, 0, x.size()), kLevel / std::sqrt(2.0), 0.03 * kLevel);
  }
}

}  // namespace
}  // namespace tarvex
