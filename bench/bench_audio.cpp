// Converting a 60-second 48 kHz stereo 16-bit WAV prompt to the stored form
// (8 kHz mono samples, silence trimmed), three ways in one run:
//   orvane      wavLoadTelephony + trimSilence
//   samplerate  the same reader, down-mix and trimmer around libsamplerate's
//               linear converter (SRC_LINEAR) in place of resampleLinear
//   sox         a sox process converting the file to 8 kHz mono raw samples
// plus the resampling step alone (resampleLinear against src_simple) on the
// same down-mixed samples. Each way runs several times, alternately; the
// median is reported with its ratio to orvane.
//
//   bench_audio [runs]
#include "AudioWav.h"

#include <samplerate.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kSeconds = 60;

void put16(std::vector<unsigned char> &out, unsigned v)
{
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}

void put32(std::vector<unsigned char> &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// One second of silence, speech-like bursts of two tones with noise, one
// second of silence.
bool writePrompt(const std::string &path)
{
    const size_t frames = size_t(kRate) * kSeconds;
    std::vector<unsigned char> bytes;
    bytes.reserve(44 + frames * 4);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put32(bytes, uint32_t(36 + frames * 4));
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, 2);
    put32(bytes, kRate);
    put32(bytes, kRate * 4);
    put16(bytes, 4);
    put16(bytes, 16);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put32(bytes, uint32_t(frames * 4));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-300, 300);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        if (t >= 1 && t < kSeconds - 1 && std::fmod(t, 2.0) < 1.6)
            v = 6000 * std::sin(2 * M_PI * 310 * t) + 3000 * std::sin(2 * M_PI * 1230 * t) + noise(random);
        put16(bytes, unsigned(int16_t(v)));
        put16(bytes, unsigned(int16_t(v * 0.8)));
    }
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

size_t orvaneConvert(const std::string &path)
{
    std::vector<int16_t> samples;
    if (!wavLoadTelephony(path.c_str(), &samples))
        return 0;
    size_t count = samples.size();
    trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
    return count;
}

// Down-mixed samples of the file at its own rate.
bool readMono(const std::string &path, std::vector<int16_t> *samples)
{
    WavFormat format;
    uint32_t size = 0;
    FILE *stream = wavOpen(path.c_str(), &format, &size);
    if (!stream)
        return false;
    const bool ok = wavReadSamples(stream, format, size, samples);
    std::fclose(stream);
    if (!ok)
        return false;
    WavFormat mono = format;
    mono.sampleRate = kTelephonyRate;  // down-mix only
    return wavToTelephony(mono, samples);
}

// libsamplerate's linear converter from 48 kHz to 8 kHz on mono samples.
std::vector<int16_t> srcLinear(const std::vector<int16_t> &mono)
{
    std::vector<float> in(mono.size());
    src_short_to_float_array(mono.data(), in.data(), int(in.size()));
    std::vector<float> out(in.size() / 6 + 16);
    SRC_DATA data = {};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = long(in.size());
    data.output_frames = long(out.size());
    data.src_ratio = double(kTelephonyRate) / kRate;
    if (src_simple(&data, SRC_LINEAR, 1) != 0)
        return {};
    std::vector<int16_t> result(size_t(data.output_frames_gen));
    src_float_to_short_array(out.data(), result.data(), int(result.size()));
    return result;
}

size_t samplerateConvert(const std::string &path)
{
    std::vector<int16_t> mono;
    if (!readMono(path, &mono))
        return 0;
    std::vector<int16_t> samples = srcLinear(mono);
    size_t count = samples.size();
    trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
    return count;
}

bool soxConvert(const std::string &path, const std::string &out)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execlp("sox", "sox", "-q", path.c_str(), "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
               "raw", out.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char dir[] = "/tmp/bench_audio.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string wav = std::string(dir) + "/prompt48k.wav";
    const std::string raw = std::string(dir) + "/prompt8k.raw";
    if (!writePrompt(wav)) {
        std::fprintf(stderr, "cannot write %s\n", wav.c_str());
        return 1;
    }

    std::vector<double> orvane, samplerate, sox, resampleOrvane, resampleSrc;
    size_t keptOrvane = 0, keptSamplerate = 0;
    bool soxOk = true;
    std::vector<int16_t> mono;
    if (!readMono(wav, &mono)) {
        std::fprintf(stderr, "cannot read %s\n", wav.c_str());
        return 1;
    }
    std::vector<int16_t> out(mono.size() / 6 + 1);
    for (int run = 0; run < runs + 1; ++run) {  // the first run warms the caches and is not counted
        auto start = Clock::now();
        keptOrvane = orvaneConvert(wav);
        const double a = ms(Clock::now() - start);
        start = Clock::now();
        keptSamplerate = samplerateConvert(wav);
        const double b = ms(Clock::now() - start);
        start = Clock::now();
        soxOk = soxConvert(wav, raw) && soxOk;
        const double c = ms(Clock::now() - start);
        start = Clock::now();
        resampleLinear(mono.data(), out.data(), kRate / 1000, kTelephonyRate / 1000, mono.size(), 1);
        const double d = ms(Clock::now() - start);
        start = Clock::now();
        const size_t srcFrames = srcLinear(mono).size();
        const double e = ms(Clock::now() - start);
        if (run == 0 || srcFrames == 0)
            continue;
        orvane.push_back(a);
        samplerate.push_back(b);
        sox.push_back(c);
        resampleOrvane.push_back(d);
        resampleSrc.push_back(e);
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
    rmdir(dir);

    const double base = median(orvane);
    std::printf("60 s 48 kHz stereo 16-bit WAV -> 8 kHz mono, median of %d runs\n", runs);
    std::printf("%-34s %9s %8s\n", "", "ms", "ratio");
    std::printf("%-34s %9.2f %8.2f   (%zu samples kept)\n", "orvane read+mix+resample+trim", base, 1.0, keptOrvane);
    std::printf("%-34s %9.2f %8.2f   (%zu samples kept)\n", "libsamplerate linear, same steps", median(samplerate),
                median(samplerate) / base, keptSamplerate);
    if (soxOk)
        std::printf("%-34s %9.2f %8.2f\n", "sox process", median(sox), median(sox) / base);
    else
        std::printf("%-34s %9s\n", "sox process", "failed");
    std::printf("%-34s %9.2f %8.2f\n", "resample only: resampleLinear", median(resampleOrvane),
                median(resampleOrvane) / base);
    std::printf("%-34s %9.2f %8.2f\n", "resample only: src_simple LINEAR", median(resampleSrc),
                median(resampleSrc) / base);
    return 0;
}
