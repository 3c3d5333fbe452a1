// wavLoadTelephony: a WAV file's data chunk to 8 kHz mono 16-bit samples,
// read and converted block by block so that memory follows the result.
//
// Two paths. The exact path takes 16-bit PCM and G.711 files at 8 kHz or at a
// rate whose linear resampling gives count / (rate / 8000) frames: channels
// are summed and divided as integers, and the linear resampler's fixed-point
// walk runs over the blocks as it would over the whole buffer, so these files
// convert exactly as they always have. Every other file is decoded to float,
// averaged to mono and resampled by a polyphase windowed-sinc filter (or,
// for rates with too many phases, libsamplerate's sinc converter), then
// rounded to 16 bits.
#include "AudioWav.h"

#include <samplerate.h>

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The sinc converter: "medium" passes 90% of the band and stops what lies
// above 4 kHz far below the 16-bit floor of the stored prompts.
constexpr int kSincConverter = SRC_SINC_MEDIUM_QUALITY;

// Raw bytes per block: large enough for fast reads, small against any prompt.
constexpr size_t kBlockBytes = 256 * 1024;

enum class Kind { Int16, Alaw, Mulaw, UInt8, Int24, Int32, Float32, Float64 };

struct Plan
{
    Kind kind = Kind::Int16;
    unsigned bytesPerSample = 2;
    unsigned channels = 1;
    uint64_t frames = 0; // whole frames in the data
    bool exact = false; // the exact (integer, linear) path
    uint64_t resultFrames = 0; // 8 kHz samples the conversion gives
};

bool refuse(WavStatus *status, WavError error)
{
    status->error = error;
    return false;
}

// The decoding of the format; false (with the reason) when there is none.
bool kindOf(const WavFormat &format, Kind *kind, WavStatus *status)
{
    const uint16_t tag = format.formatTag;
    const uint16_t bits = format.bitsPerSample;
    // The formats the exact path has always taken, whatever an extensible
    // format's sub-format says.
    if ((tag == WAV_FORMAT_PCM || tag == WAV_FORMAT_EXTENSIBLE) && bits == 16) {
        *kind = Kind::Int16;
        return true;
    }
    uint16_t effective = tag;
    if (tag == WAV_FORMAT_EXTENSIBLE)
        effective = format.subFormat == 0 ? uint16_t(WAV_FORMAT_PCM) : format.subFormat;
    switch (effective) {
    case WAV_FORMAT_PCM:
        switch (bits) {
        case 8:
            *kind = Kind::UInt8;
            return true;
        case 24:
            *kind = Kind::Int24;
            return true;
        case 32:
            *kind = Kind::Int32;
            return true;
        default:
            return refuse(status, WavError::SampleSize);
        }
    case WAV_FORMAT_IEEE_FLOAT:
        switch (bits) {
        case 32:
            *kind = Kind::Float32;
            return true;
        case 64:
            *kind = Kind::Float64;
            return true;
        default:
            return refuse(status, WavError::SampleSize);
        }
    case WAV_FORMAT_ALAW:
    case WAV_FORMAT_MULAW:
        if (bits != 8)
            return refuse(status, WavError::SampleSize);
        *kind = effective == WAV_FORMAT_ALAW ? Kind::Alaw : Kind::Mulaw;
        return true;
    default:
        return refuse(status, WavError::Compressed);
    }
}

bool makePlan(const WavFormat &format, uint64_t dataBytes, Plan *plan, WavStatus *status)
{
    if (!kindOf(format, &plan->kind, status))
        return false;
    if (format.channels == 0)
        return refuse(status, WavError::NoChannels);
    plan->channels = format.channels;
    plan->bytesPerSample = format.bitsPerSample / 8u;
    plan->frames = dataBytes / (uint64_t(plan->bytesPerSample) * plan->channels);

    const uint32_t rate = format.sampleRate;
    const bool historical = plan->kind == Kind::Int16
        || (plan->bytesPerSample == 1 && (format.formatTag == WAV_FORMAT_ALAW || format.formatTag == WAV_FORMAT_MULAW));
    if (historical && rate == kTelephonyRate) {
        plan->exact = true;
        plan->resultFrames = plan->frames;
        return true;
    }
    if (historical && rate > kTelephonyRate) {
        // The linear resampler's frame count against count / (rate / 8000).
        const unsigned srcKHz = rate / 1000;
        const uint64_t produced
            = static_cast<uint64_t>(std::floor(static_cast<double>(plan->frames) * (kTelephonyRate / 1000) / srcKHz));
        if (produced == plan->frames / (rate / kTelephonyRate)) {
            plan->exact = true;
            plan->resultFrames = produced;
            return true;
        }
    }
    if (rate == 0 || (rate != kTelephonyRate && !src_is_valid_ratio(double(kTelephonyRate) / rate)))
        return refuse(status, WavError::Rate);
    plan->resultFrames = static_cast<uint64_t>((static_cast<unsigned __int128>(plan->frames) * kTelephonyRate) / rate);
    return true;
}

// The linear resampler of resampleLinear (one channel) over a stream of
// blocks: output frame k interpolates source frames i and i + 1 at the k-th
// multiple of the 32.32 step, the last frame standing in for frames beyond it.
class LinearStream
{
public:
    LinearStream(unsigned srcKHz, uint64_t sourceFrames, uint64_t outputFrames)
        : m_step(static_cast<uint64_t>(4294967296.0 * srcKHz / (kTelephonyRate / 1000) + 0.5))
        , m_last(sourceFrames == 0 ? 0 : sourceFrames - 1)
        , m_outputFrames(outputFrames)
    {
    }

    void feed(const int16_t *frames, size_t count, std::vector<int16_t> *out)
    {
        m_window.insert(m_window.end(), frames, frames + count);
        const uint64_t available = m_base + m_window.size();
        while (m_done < m_outputFrames) {
            const uint64_t i = std::min<uint64_t>(m_position >> 32, m_last);
            const uint64_t j = std::min<uint64_t>(i + 1, m_last);
            if (j >= available)
                break;
            const double fraction = static_cast<double>(m_position & 0xffffffffu) / 4294967296.0;
            const int16_t s0 = m_window[size_t(i - m_base)];
            const int16_t s1 = m_window[size_t(j - m_base)];
            out->push_back(static_cast<int16_t>(s0 + (s1 - s0) * fraction));
            ++m_done;
            m_position += m_step;
        }
        // Frames before the next one needed are not needed again.
        const uint64_t next = std::min<uint64_t>(m_position >> 32, m_last);
        if (next > m_base) {
            const size_t drop = size_t(std::min<uint64_t>(next - m_base, m_window.size()));
            m_window.erase(m_window.begin(), m_window.begin() + long(drop));
            m_base += drop;
        }
    }

private:
    const uint64_t m_step;
    const uint64_t m_last;
    const uint64_t m_outputFrames;
    uint64_t m_position = 0;
    uint64_t m_done = 0;
    uint64_t m_base = 0; // source index of m_window[0]
    std::vector<int16_t> m_window;
};

int32_t le24(const unsigned char *p)
{
    const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return static_cast<int32_t>(v << 8) >> 8;
}

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int16_t le16s(const unsigned char *p)
{
    return static_cast<int16_t>(uint16_t(p[0] | (p[1] << 8)));
}

struct Tables
{
    int16_t alaw[256];
    int16_t mulaw[256];
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            alaw[i] = g711AlawDecode(uint8_t(i));
            mulaw[i] = g711MulawDecode(uint8_t(i));
        }
    }
};

// One sample at p as 16-bit, for the exact path (16-bit PCM, G.711).
inline int16_t exactSample(Kind kind, const unsigned char *p, const Tables &tables)
{
    switch (kind) {
    case Kind::Alaw:
        return tables.alaw[*p];
    case Kind::Mulaw:
        return tables.mulaw[*p];
    default:
        return le16s(p);
    }
}

// One sample at p in full scale [-1, 1) (non-finite floats as 0).
inline float floatSample(Kind kind, const unsigned char *p, const Tables &tables)
{
    switch (kind) {
    case Kind::Int16:
        return le16s(p) / 32768.0f;
    case Kind::Alaw:
        return tables.alaw[*p] / 32768.0f;
    case Kind::Mulaw:
        return tables.mulaw[*p] / 32768.0f;
    case Kind::UInt8:
        return (int(*p) - 128) / 128.0f;
    case Kind::Int24:
        return float(le24(p) / 8388608.0);
    case Kind::Int32:
        return float(static_cast<int32_t>(le32(p)) / 2147483648.0);
    case Kind::Float32: {
        const uint32_t bits = le32(p);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? std::max(-16.0f, std::min(16.0f, v)) : 0.0f;
    }
    case Kind::Float64: {
        const uint64_t bits = uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? float(std::max(-16.0, std::min(16.0, v))) : 0.0f;
    }
    }
    return 0.0f;
}

inline int16_t quantize(float v)
{
    const float scaled = v * 32768.0f;
    if (!(scaled > -32768.0f)) // NaN too
        return scaled != scaled ? 0 : -32768;
    if (scaled >= 32767.0f)
        return 32767;
    return static_cast<int16_t>(std::lrint(scaled));
}

struct SrcDeleter
{
    void operator()(SRC_STATE *state) const { src_delete(state); }
};

// Resamples mono float blocks to 8 kHz, appending rounded samples to out up
// to the planned count; the last block says so.
class FloatResampler
{
public:
    virtual ~FloatResampler() = default;
    virtual bool feed(const float *in, size_t count, bool last, std::vector<int16_t> *out) = 0;
};

uint32_t gcd(uint32_t a, uint32_t b)
{
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

double besselI0(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// A polyphase windowed-sinc filter for rates r with 8000 / gcd(8000, r) at
// most kMaxPhases (44.1, 22.05, 11.025, 48, 96 kHz and the like). Output n
// lies at input time t = n x M / L (L / M = 8000 / r in lowest terms) and
// is the sum of the kTaps input samples around t weighted by a Kaiser
// windowed sinc whose cutoff is the lower of the two Nyquist frequencies
// less an eighth: flat to 3.5 kHz and 80 dB down from 4.5 kHz when the
// output is the lower rate. The L phases' weights are computed once.
class PolyphaseStream : public FloatResampler
{
public:
    static constexpr uint32_t kMaxPhases = 1024;

    static bool suits(uint32_t rate) { return rate != 0 && kTelephonyRate / gcd(kTelephonyRate, rate) <= kMaxPhases; }

    PolyphaseStream(uint32_t rate, uint64_t outputFrames)
        : m_phases(kTelephonyRate / gcd(kTelephonyRate, rate))
        , m_step(rate / gcd(kTelephonyRate, rate))
        , m_outputFrames(outputFrames)
    {
        // The transition band is a quarter of the lower Nyquist frequency
        // wide; the taps (in input samples) follow from the Kaiser formula.
        const double nyquist = std::min<double>(rate, kTelephonyRate) / 2;
        const double cutoff = nyquist; // -6 dB point, middle of the transition
        const double transition = nyquist / 4;
        const double attenuation = 80;
        const double beta = 0.1102 * (attenuation - 8.7);
        m_taps = size_t(std::ceil((attenuation - 7.95) / (14.36 * transition / rate))) | 1u;
        m_weights.resize(size_t(m_phases) * m_taps);
        const double half = double(m_taps - 1) / 2;
        const double band = 2 * cutoff / rate; // cutoff in cycles per input sample x 2
        for (uint32_t p = 0; p < m_phases; ++p) {
            float *w = &m_weights[size_t(p) * m_taps];
            const double fraction = double(p) / m_phases;
            double sum = 0;
            for (size_t m = 0; m < m_taps; ++m) {
                // The tap of input sample i - half + m for output time i + fraction.
                const double tau = fraction + half - double(m);
                const double x = M_PI * band * tau;
                const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
                const double r = tau / (half + 1);
                const double window = std::abs(r) >= 1 ? 0.0 : besselI0(beta * std::sqrt(1 - r * r)) / besselI0(beta);
                const double weight = band * sinc * window;
                w[m] = float(weight);
                sum += weight;
            }
            // Each phase passes DC exactly.
            for (size_t m = 0; m < m_taps; ++m)
                w[m] = float(w[m] / sum);
        }
        // Input before the first sample counts as silence.
        m_buffer.assign(size_t(half), 0.0f);
        m_base = -int64_t(half);
    }

    bool feed(const float *in, size_t count, bool last, std::vector<int16_t> *out) override
    {
        m_buffer.insert(m_buffer.end(), in, in + count);
        if (last) // and so does input after the last one
            m_buffer.insert(m_buffer.end(), m_taps, 0.0f);
        const int64_t half = int64_t(m_taps - 1) / 2;
        const int64_t end = m_base + int64_t(m_buffer.size());
        while (m_done < m_outputFrames) {
            const int64_t first = m_index - half;
            if (first + int64_t(m_taps) > end)
                break;
            const float *x = m_buffer.data() + (first - m_base);
            const float *w = &m_weights[size_t(m_phase) * m_taps];
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            size_t m = 0;
            for (; m + 4 <= m_taps; m += 4) {
                a0 += x[m] * w[m];
                a1 += x[m + 1] * w[m + 1];
                a2 += x[m + 2] * w[m + 2];
                a3 += x[m + 3] * w[m + 3];
            }
            for (; m < m_taps; ++m)
                a0 += x[m] * w[m];
            out->push_back(quantize((a0 + a1) + (a2 + a3)));
            ++m_done;
            m_index += m_step / m_phases;
            m_phase += m_step % m_phases;
            if (m_phase >= m_phases) {
                m_phase -= m_phases;
                ++m_index;
            }
        }
        const int64_t keepFrom = m_index - half;
        if (keepFrom > m_base) {
            const size_t drop = size_t(std::min<int64_t>(keepFrom - m_base, int64_t(m_buffer.size())));
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(drop));
            m_base += int64_t(drop);
        }
        return true;
    }

private:
    const uint32_t m_phases; // L
    const uint32_t m_step; // M
    const uint64_t m_outputFrames;
    size_t m_taps = 0;
    std::vector<float> m_weights; // m_phases rows of m_taps
    std::vector<float> m_buffer; // input samples from m_base on
    int64_t m_base = 0;
    int64_t m_index = 0; // integer part of the next output's input time
    uint32_t m_phase = 0; // its fraction, in 1 / L
    uint64_t m_done = 0;
};

// libsamplerate's sinc converter, for the rates the polyphase filter does
// not take (those whose 8000 / gcd is large, such as 44101 Hz).
class SincStream : public FloatResampler
{
public:
    SincStream(uint32_t rate, uint64_t outputFrames)
        : m_ratio(double(kTelephonyRate) / rate)
        , m_outputFrames(outputFrames)
    {
        int error = 0;
        m_state.reset(src_new(kSincConverter, 1, &error));
    }

    bool valid() const { return m_state != nullptr; }

    bool feed(const float *in, size_t count, bool last, std::vector<int16_t> *out) override
    {
        m_buffer.resize(size_t(double(count) * m_ratio) + 256);
        SRC_DATA data = {};
        data.src_ratio = m_ratio;
        for (;;) {
            data.data_in = in;
            data.input_frames = long(count);
            data.data_out = m_buffer.data();
            data.output_frames = long(m_buffer.size());
            data.end_of_input = last ? 1 : 0;
            if (src_process(m_state.get(), &data) != 0)
                return false;
            for (long k = 0; k < data.output_frames_gen && out->size() < m_outputFrames; ++k)
                out->push_back(quantize(m_buffer[size_t(k)]));
            if (data.input_frames_used == 0 && data.output_frames_gen == 0 && count > 0)
                return false;
            in += data.input_frames_used;
            count -= size_t(data.input_frames_used);
            // Done with this block when it is used up and, on the last one,
            // when the converter has nothing left to give.
            if (count == 0 && (!last || data.output_frames_gen == 0))
                return true;
        }
    }

private:
    const double m_ratio;
    const uint64_t m_outputFrames;
    std::unique_ptr<SRC_STATE, SrcDeleter> m_state;
    std::vector<float> m_buffer;
};

bool convert(FILE *stream, const Plan &plan, uint32_t rate, std::vector<int16_t> *samples, WavStatus *status,
    const WavLoadOptions &options)
{
    static const Tables tables;
    const size_t frameBytes = size_t(plan.bytesPerSample) * plan.channels;
    const size_t blockFrames = std::max<size_t>(1, kBlockBytes / frameBytes);
    const uint64_t totalBytes = plan.frames * frameBytes;
    samples->clear();
    samples->reserve(size_t(plan.resultFrames));

    std::vector<unsigned char> raw(blockFrames * frameBytes);
    std::vector<int16_t> mono16;
    std::vector<float> monoFloat;
    LinearStream linear(rate / 1000, plan.frames, plan.resultFrames);
    std::unique_ptr<FloatResampler> sinc;
    const bool resample = rate != kTelephonyRate;
    if (!plan.exact && resample && plan.frames > 0) {
        if (PolyphaseStream::suits(rate)) {
            sinc.reset(new PolyphaseStream(rate, plan.resultFrames));
        } else {
            auto *converter = new SincStream(rate, plan.resultFrames);
            sinc.reset(converter);
            if (!converter->valid())
                return refuse(status, WavError::Rate);
        }
    }

    uint64_t remaining = plan.frames;
    while (remaining > 0) {
        const size_t n = size_t(std::min<uint64_t>(remaining, blockFrames));
        if (std::fread(raw.data(), frameBytes, n, stream) != n)
            return refuse(status, WavError::Open);
        remaining -= n;
        const unsigned c = plan.channels;
        if (plan.exact) {
            mono16.resize(n);
            const size_t step = plan.bytesPerSample;
            for (size_t f = 0; f < n; ++f) {
                const unsigned char *frame = raw.data() + f * frameBytes;
                if (c == 1) {
                    mono16[f] = exactSample(plan.kind, frame, tables);
                } else if (c == 2) {
                    mono16[f] = static_cast<int16_t>(
                        (int(exactSample(plan.kind, frame, tables)) + int(exactSample(plan.kind, frame + step, tables)))
                        / 2);
                } else {
                    int64_t sum = 0;
                    for (unsigned j = 0; j < c; ++j)
                        sum += exactSample(plan.kind, frame + j * step, tables);
                    mono16[f] = static_cast<int16_t>(sum / static_cast<int64_t>(c));
                }
            }
            if (resample)
                linear.feed(mono16.data(), n, samples);
            else
                samples->insert(samples->end(), mono16.begin(), mono16.end());
        } else {
            monoFloat.resize(n);
            for (size_t f = 0; f < n; ++f) {
                const unsigned char *frame = raw.data() + f * frameBytes;
                float sum = 0;
                for (unsigned j = 0; j < c; ++j)
                    sum += floatSample(plan.kind, frame + j * plan.bytesPerSample, tables);
                monoFloat[f] = sum / float(c);
            }
            if (sinc) {
                if (!sinc->feed(monoFloat.data(), n, remaining == 0, samples))
                    return refuse(status, WavError::Rate);
            } else {
                for (float v : monoFloat)
                    samples->push_back(quantize(v));
            }
        }
        if (options.progress
            && !options.progress(options.progressContext, totalBytes - remaining * frameBytes, totalBytes))
            return refuse(status, WavError::Cancelled);
    }
    // The converter may end a few frames short of the planned count.
    samples->resize(size_t(plan.resultFrames), 0);
    return true;
}

} // namespace

bool wavLoadTelephonyStream(
    FILE *stream, std::vector<int16_t> *samples, WavStatus *status, const WavLoadOptions *options)
{
    WavStatus local;
    WavStatus *st = status ? status : &local;
    *st = WavStatus();
    const WavLoadOptions defaults;
    const WavLoadOptions &opts = options ? *options : defaults;
    if (!samples)
        return refuse(st, WavError::Open);

    uint32_t dataSize = 0;
    if (!wavOpenStream(stream, &st->format, &dataSize, &st->error)) {
        // The format as far as it was read helps the message.
        return false;
    }
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return refuse(st, WavError::Open);
    const off_t end = ftello(stream);
    if (end < here || fseeko(stream, here, SEEK_SET) != 0)
        return refuse(st, WavError::Open);
    uint64_t bytes = static_cast<uint64_t>(end - here);
    if (dataSize != 0 && dataSize < bytes)
        bytes = dataSize;

    Plan plan;
    if (!makePlan(st->format, bytes, &plan, st))
        return false;
    st->resultBytes = plan.resultFrames * 2;
    if (opts.maxResultBytes != 0 && st->resultBytes > opts.maxResultBytes)
        return refuse(st, WavError::TooLarge);
    if (!convert(stream, plan, st->format.sampleRate, samples, st, opts)) {
        std::vector<int16_t>().swap(*samples);
        return false;
    }
    return true;
}

bool wavLoadTelephony(const char *path, std::vector<int16_t> *samples, WavStatus *status, const WavLoadOptions *options)
{
    FILE *stream = path ? std::fopen(path, "rb") : nullptr;
    if (!stream) {
        if (status) {
            *status = WavStatus();
            status->error = WavError::Open;
        }
        return false;
    }
    const bool ok = wavLoadTelephonyStream(stream, samples, status, options);
    std::fclose(stream);
    return ok;
}
