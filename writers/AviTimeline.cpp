/*
 * Turns the recorder's capture times into one AVI timeline for video and sound. NextVideo maps a
 * video frame's raw clock value to milliseconds from the first picture, re-bases the offset when
 * the clock steps back or jumps beyond kAviClockJumpMs, and counts frames lost in long gaps.
 * VideoWritten must follow each NextVideo, since only it advances the video state. NextSound
 * places sound on the same offset in samples, at 8 per millisecond. VideoRate fits the finished
 * timeline to a nominal or exact fractional rate.
 */
#include "AviTimeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "AviHeader.h"
#include "common/FrameCodes.h"

namespace {

constexpr int64_t kSoundLead = 160;     // 20 ms: a later sound frame starts with silence
constexpr int64_t kSoundOverlap = 320;  // 40 ms: an earlier one loses what is already played
// The window keeps the last 15 positive steps, long ones included, for the median in Typical.
constexpr size_t kStepWindow = 15;

// Rates a camera runs at; a measured rate within a quarter frame of one over the whole file is
// written as it.
std::vector<AviRate> NominalRates() {
    std::vector<AviRate> rates;
    for (uint32_t n = 1; n <= 120; ++n) rates.push_back({n, 1});
    // Odd halves only, such as 25/2 for 12.5 frames a second, since even ones equal a whole rate
    // above.
    for (uint32_t n = 1; n < 120; n += 2) rates.push_back({n, 2});
    // For example, 30000/1001, about 29.97 frames a second.
    for (uint32_t n : {15u, 24u, 30u, 48u, 60u, 120u}) rates.push_back({n * 1000, 1001});
    return rates;
}

}  // namespace

bool AviReadFrame(const uint8_t* data, int size, AviFrameInfo& h) {
    frames::Header header;
    if (data == nullptr || size <= 16 || !frames::ReadHeader(data, static_cast<size_t>(size), header)) return false;
    // Non-key frames keep rate -1 and a zero picture size.
    h = {header.video, header.key, header.headerLength};
    // Rate and picture size are taken from key frames only.
    if (header.key) {
        h.rate = header.rate;
        h.width = header.width;
        h.height = header.height;
    }
    return true;
}

double AviTimeline::HeaderInterval() const {
    // For example, a rate of 25 gives 40 ms; any rate out of range gives 40 ms too.
    return m_headerRate >= 1 && m_headerRate <= 60 ? 1000.0 / m_headerRate : 40.0;
}

double AviTimeline::Typical() const {
    if (m_window.size() < 3) return HeaderInterval();
    std::vector<int64_t> sorted(m_window.begin(), m_window.end());
    // A median: with an even count it takes the upper middle, so {40, 40, 80, 120} gives 80.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return static_cast<double>(sorted[sorted.size() / 2]);
}

double AviTimeline::Interval() const {
    // Once 8 normal steps are counted, it uses their mean, so a span of 320 over 8 steps gives 40
    // ms.
    return m_normalSteps >= 8 ? static_cast<double>(m_normalSpan) / static_cast<double>(m_normalSteps) : Typical();
}

AviTimeline::VideoStep AviTimeline::NextVideo(int64_t raw) {
    VideoStep s;
    if (m_started) {
        const int64_t step = raw - m_previousRaw;
        if (step < 0 || step > kAviClockJumpMs) {
            // The recorder's clock was set: the timeline goes on one frame later.
            s.clockChanged = true;
            // For example, last timeline 1000, interval 40, raw 500000: the offset is 1040 -
            // 500000, so this frame plays at 1040.
            m_videoOffset = m_lastTimeline + std::llround(Interval()) - raw;
        }
        s.timelineMs = raw + m_videoOffset;
        const int64_t stepT = s.timelineMs - m_lastTimeline;
        // A step across a clock change, or one that is not positive, feeds neither the mean nor
        // the window.
        if (!s.clockChanged && stepT > 0) {
            if (static_cast<double>(stepT) > 1.5 * Typical()) {
                // For example, with typical 40 and a step of 120: 3 slots, so 2 frames are
                // missing; the long step stays out of the mean.
                int64_t slots = std::llround(static_cast<double>(stepT) / Interval());
                s.missing = slots > 1 ? static_cast<uint64_t>(slots - 1) : 0;
            } else {
                ++m_normalSteps;
                m_normalSpan += stepT;
            }
            m_window.push_back(stepT);
            if (m_window.size() > kStepWindow) m_window.pop_front();
        }
    } else {
        // The first frame plays at 0.
        m_videoOffset = -raw;
    }
    return s;
}

// Without this, m_started stays false, so every frame would be put back at 0.
void AviTimeline::VideoWritten(const VideoStep& step, int64_t raw) {
    m_started = true;
    m_previousRaw = raw;
    m_lastTimeline = step.timelineMs;
}

AviTimeline::SoundStep AviTimeline::NextSound(int64_t raw, uint32_t samples) {
    if (!m_soundStarted) {
        m_audioOffset = m_videoOffset;
    } else {
        const int64_t step = raw - m_previousAudioRaw;
        if (step < 0 || step > kAviClockJumpMs) {
            // After a clock jump, this frame is placed exactly after the samples already written,
            // so it gets no silence and no skip.
            m_audioOffset = static_cast<int64_t>(m_samplesWritten / 8) - raw;
        }
    }
    m_soundStarted = true;
    m_previousAudioRaw = raw;
    const int64_t target = (raw + m_audioOffset) * 8;
    // For example, target 8000 and 7800 written: a lead of 200 gives 200 samples of silence. A
    // lead of -400 skips 400 samples, at most the whole frame. Anything in between plays as it is.
    const int64_t lead = target - static_cast<int64_t>(m_samplesWritten);
    SoundStep s;
    if (lead >= kSoundLead) {
        s.silence = static_cast<uint64_t>(lead);
    } else if (lead <= -kSoundOverlap) {
        s.skip = static_cast<uint32_t>(std::min<int64_t>(-lead, samples));
    }
    return s;
}

AviRate AviTimeline::VideoRate(uint64_t frames) const {
    if (frames < 2 || m_lastTimeline <= 0) {
        return m_headerRate >= 1 && m_headerRate <= 60 ? AviRate{static_cast<uint32_t>(m_headerRate), 1}
                                                       : AviRate{25, 1};
    }
    // The first frame is at 0, so this is the time covered by frames - 1 intervals.
    const double span = static_cast<double>(m_lastTimeline) / 1000.0;  // first to last frame, seconds
    const double measured = static_cast<double>(frames - 1) / span;
    AviRate best{0, 0};
    // A quarter of a frame at the measured rate, in seconds; it is also the largest error that is
    // accepted.
    double bestError = 0.25 / measured;  // a quarter frame at the end at most
    for (const AviRate& f : NominalRates()) {
        // The time a nominal rate needs for frames - 1 intervals, compared with the measured span.
        double error = std::fabs(static_cast<double>(frames - 1) * f.scale / f.rate - span);
        if (error < bestError) {
            bestError = error;
            best = f;
        }
    }
    if (best.rate != 0) return best;
    // Failing a nominal rate, it uses the measured rate over 100000, reduced: 23.7 gives
    // 2370000/100000, which becomes 237/10.
    uint64_t rate = static_cast<uint64_t>(std::llround(measured * 100000.0));
    uint64_t scale = 100000;
    uint64_t g = std::gcd(rate, scale);
    return {static_cast<uint32_t>(rate / g), static_cast<uint32_t>(scale / g)};
}
