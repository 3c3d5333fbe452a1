// Converting WAV prompts to the stored form (8 kHz mono 16-bit samples,
// silence trimmed), side by side in one run.
//
// 1. A 60-second 44.1 kHz stereo 16-bit prompt (the band-limited path):
//      orvane       wavLoadTelephony (block-wise, polyphase sinc) + trimSilence
//      src medium   the whole file read at once, down-mixed, src_simple with
//                   SRC_SINC_MEDIUM_QUALITY (orvane's converter for rates
//                   with many phases), trimmed
//      src fastest  the same with SRC_SINC_FASTEST
//      sox          a sox process converting the file to 8 kHz mono raw samples
// 2. A 60-second 48 kHz stereo 16-bit prompt (the exact path: integer
//    down-mix and linear resampling, unchanged results):
//      orvane       wavLoadTelephony + trimSilence
//      src linear   the same reader and trimmer around src_simple SRC_LINEAR
//      sox          as above
// 3. Tone figures: a 1, 3.4 and 5 kHz sine at 44.1 kHz converted to 8 kHz,
//    the output level against the input level, by orvane, by libsamplerate's
//    converters, by linear interpolation and by sox.
//
// Each way runs several times, alternately; the median is reported with its
// ratio to orvane, and peak resident memory of the process after each part.
//
//   bench_audio [runs]
#include "AudioWav.h"

#include <samplerate.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Writes synthetic WAV prompts and tones into a temporary directory, converts them to
// kTelephonyRate mono in several ways and prints a table for each comparison. main() builds one
// list of Way objects per prompt; runWays() calls them in turn, keeps their times and takes the
// first entry as the base of the ratios. The libsamplerate ways share readAll() and srcSimple(),
// while sox runs as a child process. toneFigures() compares levels instead of times, using
// levelDb(). The prompts have to be written before the ways run, and main() removes them at the
// end.
constexpr unsigned kSeconds = 60;

// Low byte first, as WAV requires, whatever the byte order of the host: 0x1234 is stored as 34 12.
// put32 relies on this and sends its low half first.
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

// False on a short write and also when fclose fails, since buffered data may reach the disk only
// then. The file is closed in both cases.
bool writeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A 16-bit WAV file of frames x channels samples given by sample(i, channel).
bool writeWav(const std::string &path, unsigned rate, unsigned channels, size_t frames,
    const std::function<int16_t(size_t, unsigned)> &sample)
{
    std::vector<unsigned char> bytes;
    // 44 header bytes plus the samples, reserved at once to avoid regrowing: 60 s of 44.1 kHz
    // stereo are 2646000 frames of 4 bytes, 10584000 bytes of data.
    bytes.reserve(44 + frames * channels * 2);
    bytes.insert(bytes.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size leaves out its own field and the tag before it: 44 - 8 = 36 header bytes, plus
    // the data.
    put32(bytes, uint32_t(36 + frames * channels * 2));
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, channels);
    put32(bytes, rate);
    // Bytes per second, followed by bytes per frame: 176400 and 4 for 44.1 kHz stereo.
    put32(bytes, rate * channels * 2);
    put16(bytes, channels * 2);
    put16(bytes, 16);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    put32(bytes, uint32_t(frames * channels * 2));
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            put16(bytes, uint16_t(sample(i, c)));
    return writeFile(path, bytes);
}

// One second of silence, speech-like bursts of two tones with noise, one
// second of silence; the right channel at 0.8 of the left.
bool writePrompt(const std::string &path, unsigned rate)
{
    // The fixed seed gives the same noise each time, so separate runs of the benchmark convert
    // identical prompts.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-300, 300);
    double left = 0;
    return writeWav(path, rate, 2, size_t(rate) * kSeconds, [&](size_t i, unsigned c) {
        // writeWav asks for channel 0 before channel 1 of a frame. The value is therefore computed
        // once, noise included, and kept in left for the other channel; with the loops swapped the
        // right channel would no longer follow the left.
        if (c == 0) {
            const double t = double(i) / rate;
            left = 0;
            // Sound fills the first 1.6 s of every two-second period: the first burst lasts from
            // 1.0 to 1.6 s, the next from 2.0 to 3.6 s. The peak is at most 6000 + 3000 + 300 =
            // 9300, well inside 16 bits.
            if (t >= 1 && t < kSeconds - 1 && std::fmod(t, 2.0) < 1.6)
                left = 6000 * std::sin(2 * M_PI * 310 * t) + 3000 * std::sin(2 * M_PI * 1230 * t) + noise(random);
        }
        return int16_t(c == 0 ? left : left * 0.8);
    });
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Works on a copy, so the caller's times keep their order. v must not be empty; with an even count
// the upper of the two middle values is taken, the third smallest of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A high-water mark in kB on Linux: it does not fall again, so the figure after a later part
// includes the earlier ones. The memory of the sox child is not counted in it.
long peakKb()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// trimSilence reports the new length through count. The vector is not resized, so only the
// returned count tells how many samples remain.
size_t trimmed(std::vector<int16_t> &samples)
{
    size_t count = samples.size();
    trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
    return count;
}

size_t orvaneConvert(const std::string &path)
{
    std::vector<int16_t> samples;
    if (!wavLoadTelephony(path.c_str(), &samples))
        return 0;
    return trimmed(samples);
}

// The 16-bit samples of a 16-bit file, read whole, and its format.
bool readAll(const std::string &path, std::vector<int16_t> *samples, WavFormat *format)
{
    uint32_t size = 0;
    FILE *stream = wavOpen(path.c_str(), format, &size);
    if (!stream)
        return false;
    const bool ok = wavReadSamples(stream, *format, size, samples);
    std::fclose(stream);
    return ok;
}

// Mono float of interleaved 16-bit frames, channels averaged.
std::vector<float> monoFloat(const std::vector<int16_t> &samples, unsigned channels)
{
    // The integer division drops an incomplete last frame; channels must not be 0.
    std::vector<float> mono(samples.size() / channels);
    for (size_t f = 0; f < mono.size(); ++f) {
        // Dividing by 32768 brings each sample into the range -1 to just under 1. A stereo frame
        // of 16384 and 0 becomes (0.5 + 0) / 2 = 0.25.
        float sum = 0;
        for (unsigned c = 0; c < channels; ++c)
            sum += samples[f * channels + c] / 32768.0f;
        mono[f] = sum / float(channels);
    }
    return mono;
}

std::vector<int16_t> srcSimple(const std::vector<float> &in, unsigned rate, int converter)
{
    const double ratio = double(kTelephonyRate) / rate;
    // Room for the expected length plus 16 spare frames for rounding: 2646000 frames at 44.1 kHz
    // give about 480000 at 8 kHz.
    std::vector<float> out(size_t(double(in.size()) * ratio) + 16);
    SRC_DATA data = {};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = long(in.size());
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    if (src_simple(&data, converter, 1) != 0)
        return {};
    // The converter may produce fewer frames than there is room for, so the result is sized by the
    // count it reports. An empty vector stands for a failed conversion.
    std::vector<int16_t> result(size_t(data.output_frames_gen));
    src_float_to_short_array(out.data(), result.data(), int(result.size()));
    return result;
}

size_t srcConvert(const std::string &path, int converter)
{
    std::vector<int16_t> samples;
    WavFormat format;
    if (!readAll(path, &samples, &format))
        return 0;
    std::vector<int16_t> out = srcSimple(monoFloat(samples, format.channels), format.sampleRate, converter);
    return trimmed(out);
}

// The exact path's own reader and down-mix around src_simple SRC_LINEAR.
size_t srcLinearConvert(const std::string &path)
{
    std::vector<int16_t> samples;
    WavFormat format;
    if (!readAll(path, &samples, &format))
        return 0;
    // The true rate has to be saved before the format is changed: wavToTelephony is told that the
    // samples are already at the target rate, and srcSimple then needs the real one for its ratio.
    const unsigned rate = format.sampleRate;
    format.sampleRate = kTelephonyRate; // down-mix only
    if (!wavToTelephony(format, &samples))
        return 0;
    std::vector<float> in(samples.size());
    src_short_to_float_array(samples.data(), in.data(), int(in.size()));
    std::vector<int16_t> out = srcSimple(in, rate, SRC_LINEAR);
    return trimmed(out);
}

bool soxConvert(const std::string &path, const std::string &out)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // execlp returns only when sox could not be started. _exit then leaves without flushing
        // the stdio buffers copied from the parent, which would print its pending text twice; the
        // code 127 makes the parent return false.
        execlp("sox", "sox", "-q", path.c_str(), "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
            "raw", out.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<int16_t> readRaw(const std::string &path)
{
    std::vector<int16_t> samples;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return samples;
    int16_t buffer[4096];
    size_t n;
    // fread counts whole samples, so the last, partly filled block adds just what was read. The
    // samples are taken in the host's byte order.
    while ((n = std::fread(buffer, 2, 4096, file)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    std::fclose(file);
    return samples;
}

// One row of a timing table. run performs a complete conversion and returns its sample count, with
// size_t(-1) standing for a failure; kept holds the count of the latest run, while times leaves
// out the warm-up.
struct Way
{
    const char *name;
    std::function<size_t()> run;
    std::vector<double> times;
    size_t kept = 0;
};

void runWays(const char *title, std::vector<Way> &ways, int runs)
{
    for (int run = 0; run < runs + 1; ++run) { // the first run warms the caches and is not counted
        // All ways take their turn within each run, so a slow spell of the machine is spread over
        // them instead of falling on one.
        for (Way &way : ways) {
            const auto start = Clock::now();
            way.kept = way.run();
            const double t = ms(Clock::now() - start);
            if (run > 0)
                way.times.push_back(t);
        }
    }
    // The first way is the reference, so its own ratio is 1.00. This needs at least one counted
    // run, which main() ensures by raising the argument to 1.
    const double base = median(ways.front().times);
    std::printf("%s, median of %d runs\n", title, runs);
    std::printf("  %-44s %9s %8s\n", "", "ms", "ratio");
    for (const Way &way : ways) {
        if (way.kept == size_t(-1))
            std::printf("  %-44s %9s\n", way.name, "failed");
        else
            std::printf("  %-44s %9.2f %8.2f   (%zu samples kept)\n", way.name, median(way.times),
                median(way.times) / base, way.kept);
    }
    std::printf("  peak resident memory so far: %ld MB\n\n", peakKb() / 1024);
}

// Level of samples against a sine of amplitude (full scale 1), in dB, over
// the middle half.
double levelDb(const std::vector<int16_t> &samples, double amplitude)
{
    // A quarter is left out at each end, which keeps the converters' start and end effects out of
    // the level: of 16000 samples, those from 4000 to 11999 are summed.
    const size_t edge = samples.size() / 4;
    double sum = 0;
    for (size_t i = edge; i < samples.size() - edge; ++i)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(samples.size() - 2 * edge));
    // A sine's RMS is its amplitude divided by the square root of 2, so an unchanged tone gives
    // about 0 dB and one at half the level about -6 dB. The floor of 1e-9 keeps the logarithm
    // finite for all-zero samples.
    return 20 * std::log10(std::max(rms, 1e-9) / (amplitude * 32768 / std::sqrt(2.0)));
}

void toneFigures(const std::string &dir)
{
    const double amplitude = 0.5;
    // A constant integer, which is why the lambdas below can use it without capturing it.
    const unsigned rate = 44100;
    std::printf("Tones at 44.1 kHz (amplitude 0.5, 2 s) converted to 8 kHz: output level against input, dB\n");
    std::printf("  %-44s %10s %10s %10s\n", "", "1 kHz", "3.4 kHz", "5 kHz");
    struct Row
    {
        const char *name;
        std::function<std::vector<int16_t>(const std::string &)> convert;
    };
    const std::string raw = dir + "/tone.raw";
    const std::vector<Row> rows = {
        { "orvane wavLoadTelephony",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                wavLoadTelephony(path.c_str(), &samples);
                return samples;
            } },
        { "libsamplerate SINC_FASTEST",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                WavFormat format;
                readAll(path, &samples, &format);
                return srcSimple(monoFloat(samples, 1), rate, SRC_SINC_FASTEST);
            } },
        { "libsamplerate SINC_MEDIUM_QUALITY",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                WavFormat format;
                readAll(path, &samples, &format);
                return srcSimple(monoFloat(samples, 1), rate, SRC_SINC_MEDIUM_QUALITY);
            } },
        { "libsamplerate SINC_BEST_QUALITY",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                WavFormat format;
                readAll(path, &samples, &format);
                return srcSimple(monoFloat(samples, 1), rate, SRC_SINC_BEST_QUALITY);
            } },
        { "libsamplerate LINEAR",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                WavFormat format;
                readAll(path, &samples, &format);
                return srcSimple(monoFloat(samples, 1), rate, SRC_LINEAR);
            } },
        { "resampleLinear 44 -> 8 kHz (the exact path's)",
            [](const std::string &path) {
                std::vector<int16_t> samples;
                WavFormat format;
                readAll(path, &samples, &format);
                // The rates are passed as 44 and 8, so 88200 samples become about 16036 instead of
                // 16000. The tone shifts slightly in pitch, which does not matter for its level;
                // the extra element covers the rounding.
                std::vector<int16_t> out(samples.size() * 8 / 44 + 1);
                out.resize(resampleLinear(samples.data(), out.data(), 44, 8, samples.size(), 1));
                return out;
            } },
        { "sox",
            [raw](const std::string &path) { return soxConvert(path, raw) ? readRaw(raw) : std::vector<int16_t>(); } },
    };
    std::vector<std::string> files;
    // 8 kHz output can carry frequencies up to 4 kHz. The first two tones should keep their level,
    // while 5 kHz should vanish; a converter without a filter folds it down to 3 kHz instead.
    for (double hz : { 1000.0, 3400.0, 5000.0 }) {
        const std::string path = dir + "/tone" + std::to_string(int(hz)) + ".wav";
        writeWav(path, rate, 1, rate * 2, [&](size_t i, unsigned) {
            return int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / rate)));
        });
        files.push_back(path);
    }
    for (const Row &row : rows) {
        std::printf("  %-44s", row.name);
        for (const std::string &file : files) {
            const double level = levelDb(row.convert(file), amplitude);
            // Only the floor in levelDb gets this low: all-zero samples give about -261 dB,
            // whereas a single sample of 1 among the 8000 measured still gives about -120 dB.
            if (level < -200)
                std::printf(" %10s", "all 0");
            else
                std::printf(" %10.2f", level);
        }
        std::printf("\n");
    }
    for (const std::string &file : files)
        std::remove(file.c_str());
    std::remove(raw.c_str());
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is not a number counts as 0 and is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/bench_audio.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string wav44 = std::string(dir) + "/prompt44k.wav";
    const std::string wav48 = std::string(dir) + "/prompt48k.wav";
    const std::string raw = std::string(dir) + "/prompt8k.raw";
    if (!writePrompt(wav44, 44100) || !writePrompt(wav48, 48000)) {
        std::fprintf(stderr, "cannot write the prompts in %s\n", dir);
        return 1;
    }
    // The writer builds each file in memory first, so this is the level from which the later peaks
    // start.
    std::printf("peak resident memory after writing the files: %ld MB\n\n", peakKb() / 1024);

    // Reading the raw file back is part of the measured time, as is starting the process. The
    // count includes the silence, since trimmed() is not called here.
    auto sox = [&](const std::string &path) { return soxConvert(path, raw) ? readRaw(raw).size() : size_t(-1); };
    {
        std::vector<Way> ways = {
            { "orvane read+mix+polyphase resample+trim", [&] { return orvaneConvert(wav44); }, {}, 0 },
            { "libsamplerate SINC_MEDIUM direct (+trim)", [&] { return srcConvert(wav44, SRC_SINC_MEDIUM_QUALITY); },
                {}, 0 },
            { "libsamplerate SINC_FASTEST direct (+trim)", [&] { return srcConvert(wav44, SRC_SINC_FASTEST); }, {}, 0 },
            { "sox process (untrimmed count)", [&] { return sox(wav44); }, {}, 0 },
        };
        runWays("60 s 44.1 kHz stereo 16-bit WAV -> 8 kHz mono", ways, runs);
    }
    {
        std::vector<Way> ways = {
            { "orvane read+mix+linear resample+trim", [&] { return orvaneConvert(wav48); }, {}, 0 },
            { "libsamplerate LINEAR, same steps", [&] { return srcLinearConvert(wav48); }, {}, 0 },
            { "sox process (untrimmed count)", [&] { return sox(wav48); }, {}, 0 },
        };
        runWays("60 s 48 kHz stereo 16-bit WAV -> 8 kHz mono (exact path)", ways, runs);
    }
    toneFigures(dir);

    std::remove(wav44.c_str());
    std::remove(wav48.c_str());
    std::remove(raw.c_str());
    // rmdir removes only an empty directory, so the files have to go first.
    rmdir(dir);
    return 0;
}
