/*
 * Reads WAV data into 16-bit samples, turns them into mono at the telephony rate and cuts silence
 * off both ends. wavOpenStream, or wavOpen for a path, parses the headers and leaves the stream at
 * the first data byte; wavReadSamples reads from that position, so the stream must not be moved in
 * between. wavToTelephony and trimSilence then work on samples in memory. The accepted layout is
 * narrow: the fmt chunk first, then at most one fact or LIST chunk, then data.
 */
#include "AudioWav.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Assembled from single bytes, so the result depends neither on the byte order of the host nor on
// alignment. The bytes 0x40 0x1F give 0x1F40, which is 8000.
uint16_t le16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char *p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

bool readExact(FILE *stream, unsigned char *buffer, size_t size)
{
    return std::fread(buffer, 1, size, stream) == size;
}

// Offset of the end of the stream; -1 when it cannot be found. Leaves the
// position where it was.
off_t streamEnd(FILE *stream)
{
    // A stream that cannot seek, such as a pipe, fails here, and wavOpenStream then refuses it
    // with Open.
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    const off_t end = ftello(stream);
    if (fseeko(stream, here, SEEK_SET) != 0)
        return -1;
    return end;
}

// Moves forward by skip bytes; false when that would pass the end.
bool skipForward(FILE *stream, uint64_t skip, off_t end)
{
    const off_t here = ftello(stream);
    // fseeko can move past the end of a file without an error, so the distance is compared first.
    // Testing here > end before the subtraction keeps the unsigned cast from wrapping.
    if (here < 0 || here > end || skip > static_cast<uint64_t>(end - here))
        return false;
    return fseeko(stream, static_cast<off_t>(skip), SEEK_CUR) == 0;
}

// A chunk body is followed by one pad byte when its size is odd.
uint64_t paddedSize(uint32_t size)
{
    // Widened before the addition, as the largest odd size, 0xFFFFFFFF, plus 1 would wrap to 0 in
    // 32 bits.
    return static_cast<uint64_t>(size) + (size & 1u);
}

// Holds one decoded sample for each possible byte, so a lookup with a uint8_t needs no range
// check.
struct G711Tables {
    int16_t alaw[256];
    int16_t mulaw[256];

    G711Tables()
    {
        for (int i = 0; i < 256; ++i) {
            alaw[i] = decodeAlaw(static_cast<uint8_t>(i));
            mulaw[i] = decodeMulaw(static_cast<uint8_t>(i));
        }
    }

    static int16_t decodeAlaw(uint8_t value)
    {
        // A-law bytes travel with every second bit inverted, and the XOR undoes that. 0xD5 becomes
        // 0x80: segment 0, magnitude 8, and the set top bit means positive, so the result is 8.
        value ^= 0x55;
        int magnitude = (value & 0x0f) << 4;
        const int segment = (value & 0x70) >> 4;
        // Segment 0 only adds half a step. Higher segments also add the implied leading bit, and
        // the step doubles from segment 2 on. 0xAA becomes 0xFF, and (240 + 264) << 6 gives 32256.
        if (segment == 0)
            magnitude += 8;
        else
            magnitude = (magnitude + 0x108) << (segment - 1);
        return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
    }

    static int16_t decodeMulaw(uint8_t value)
    {
        const int bias = 0x84;
        // Mu-law bytes are stored complemented. 0xFF becomes 0, and 132 - 132 gives 0. 0x00
        // becomes 0xFF: (120 + 132) << 7 is 32256, and the set sign bit gives 132 - 32256 =
        // -32124.
        value = static_cast<uint8_t>(~value);
        int magnitude = ((value & 0x0f) << 3) + bias;
        magnitude <<= (value & 0x70) >> 4;
        return static_cast<int16_t>((value & 0x80) ? (bias - magnitude) : (magnitude - bias));
    }
};

const G711Tables &g711()
{
    // Filled on the first call; C++11 guarantees a single initialisation even when several threads
    // arrive together.
    static const G711Tables tables;
    return tables;
}

} // namespace

int16_t g711AlawDecode(uint8_t value)
{
    return g711().alaw[value];
}

int16_t g711MulawDecode(uint8_t value)
{
    return g711().mulaw[value];
}

namespace {

// Returns false so that a caller can record the reason and leave in one statement. error may be
// null when the reason is not wanted.
bool refuse(WavError *error, WavError why)
{
    if (error)
        *error = why;
    return false;
}

// Reads a chunk header; a missing header is "no data" when the stream ends
// exactly there, else the header ends early.
bool readChunkHeader(FILE *stream, unsigned char header[8], WavError *error)
{
    const size_t got = std::fread(header, 1, 8, stream);
    if (got == 8)
        return true;
    return refuse(error, got == 0 ? WavError::NoData : WavError::Truncated);
}

} // namespace

bool wavOpenStream(FILE *stream, WavFormat *format, uint32_t *dataSize, WavError *error)
{
    if (!stream || !format || !dataSize)
        return refuse(error, WavError::Open);
    const off_t end = streamEnd(stream);
    if (end < 0)
        return refuse(error, WavError::Open);

    unsigned char riff[12];
    const size_t got = std::fread(riff, 1, sizeof riff, stream);
    // A file that starts like a RIFF header but stops inside it is cut short;
    // anything else (the empty file included) is not a WAV file.
    if (got < sizeof riff)
        return refuse(error, got > 0 && std::memcmp(riff, "RIFF", std::min<size_t>(got, 4)) == 0 ? WavError::Truncated
                                                                                             : WavError::NotWav);
    // Bytes 4 to 7 hold the RIFF size, which is not looked at; skips are checked against the real
    // end of the stream instead.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return refuse(error, WavError::NotWav);

    // Covers the 8-byte chunk header and the 16 bytes of format fields. The name is compared as
    // soon as 4 bytes are there, so a short file with a different chunk is reported as NoFormat,
    // not Truncated.
    unsigned char fmt[24];
    const size_t fmtGot = std::fread(fmt, 1, sizeof fmt, stream);
    if (fmtGot >= 4 && std::memcmp(fmt, "fmt ", 4) != 0)
        return refuse(error, WavError::NoFormat);
    if (fmtGot < sizeof fmt)
        return refuse(error, fmtGot == 0 ? WavError::NoFormat : WavError::Truncated);
    const uint32_t fmtSize = le32(fmt + 4);
    if (fmtSize < 16)
        return refuse(error, WavError::NoFormat);
    WavFormat parsed;
    parsed.formatTag = le16(fmt + 8);
    parsed.channels = le16(fmt + 10);
    parsed.sampleRate = le32(fmt + 12);
    parsed.byteRate = le32(fmt + 16);
    parsed.blockAlign = le16(fmt + 20);
    parsed.bitsPerSample = le16(fmt + 22);
    // What remains of the chunk after the 16 bytes already read. It cannot wrap, as fmtSize is at
    // least 16. A size of 17 is padded to 18 and leaves 2.
    uint64_t rest = paddedSize(fmtSize) - 16;
    // The extension of an extensible format: size (2), valid bits (2),
    // channel mask (4), then the sub-format GUID.
    if (parsed.formatTag == WAV_FORMAT_EXTENSIBLE && fmtSize >= 40) {
        unsigned char extension[10];
        if (!readExact(stream, extension, sizeof extension))
            return refuse(error, WavError::Truncated);
        // The first two bytes of the GUID carry the format code. For a chunk of 40 bytes, rest
        // drops from 24 to 14, the remainder of the GUID.
        parsed.subFormat = le16(extension + 8);
        rest -= sizeof extension;
    }
    if (!skipForward(stream, rest, end))
        return refuse(error, WavError::Truncated);

    unsigned char header[8];
    if (!readChunkHeader(stream, header, error))
        return false;
    // The header buffer is reused, so the test for data below sees the right chunk whether or not
    // one was skipped.
    if (std::memcmp(header, "fact", 4) == 0 || std::memcmp(header, "LIST", 4) == 0) {
        if (!skipForward(stream, paddedSize(le32(header + 4)), end))
            return refuse(error, WavError::Truncated);
        if (!readChunkHeader(stream, header, error))
            return false;
    }
    // The last test that can fail. The outputs are set only after it, so on a refusal format and
    // dataSize keep their former values.
    if (std::memcmp(header, "data", 4) != 0)
        return refuse(error, WavError::NoData);

    *format = parsed;
    *dataSize = le32(header + 4);
    if (error)
        *error = WavError::None;
    return true;
}

// On success the caller owns the stream and must close it; when the headers are refused it is
// closed here.
FILE *wavOpen(const char *path, WavFormat *format, uint32_t *dataSize)
{
    if (!path)
        return nullptr;
    FILE *stream = std::fopen(path, "rb");
    if (!stream)
        return nullptr;
    if (!wavOpenStream(stream, format, dataSize)) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

bool wavReadSamples(FILE *stream, const WavFormat &format, uint32_t dataSize, std::vector<int16_t> *samples)
{
    if (!stream || !samples)
        return false;
    const bool pcm16 = (format.formatTag == WAV_FORMAT_PCM || format.formatTag == WAV_FORMAT_EXTENSIBLE)
                       && format.bitsPerSample == 16;
    const bool g711Format = (format.formatTag == WAV_FORMAT_ALAW || format.formatTag == WAV_FORMAT_MULAW)
                            && format.bitsPerSample == 8;
    if (!pcm16 && !g711Format)
        return false;

    const off_t here = ftello(stream);
    const off_t end = streamEnd(stream);
    if (here < 0 || end < here)
        return false;
    // A dataSize of 0, or one larger than what is left, means reading to the end of the stream.
    // With 1000 bytes left, 0 and 4000 both give 1000, while 600 gives 600.
    uint64_t bytes = static_cast<uint64_t>(end - here);
    if (dataSize != 0 && dataSize < bytes)
        bytes = dataSize;

    if (pcm16) {
        // The division drops an odd last byte, and the second resize cuts the vector to the
        // samples that fread really delivered.
        samples->resize(static_cast<size_t>(bytes / 2));
        const size_t got = std::fread(samples->data(), 2, samples->size(), stream);
        samples->resize(got);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // WAV samples are stored low byte first, so a big-endian host has to swap them.
        for (int16_t &sample : *samples) {
            const uint16_t v = static_cast<uint16_t>(sample);
            sample = static_cast<int16_t>((v >> 8) | (v << 8));
        }
#endif
        return true;
    }

    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    raw.resize(std::fread(raw.data(), 1, raw.size(), stream));
    const int16_t *table = format.formatTag == WAV_FORMAT_ALAW ? g711().alaw : g711().mulaw;
    samples->resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        (*samples)[i] = table[raw[i]];
    return true;
}

// Averages the channels into one first and lowers the rate after that. It can still return false
// once the channels are mixed, so the samples must not be used after a failure.
bool wavToTelephony(const WavFormat &format, std::vector<int16_t> *samples)
{
    if (!samples)
        return false;
    const unsigned channels = format.channels;
    if (channels == 0)
        return false;
    if (channels == 2) {
        // The common case, with a division the compiler turns into shifts.
        const size_t frames = samples->size() / 2;
        // Mixing in place works because frame f is read from 2f and 2f + 1, never behind the write
        // position f. The sum is an int, as 30000 + 30000 would not fit 16 bits.
        int16_t *data = samples->data();
        for (size_t f = 0; f < frames; ++f)
            data[f] = static_cast<int16_t>((int(data[2 * f]) + int(data[2 * f + 1])) / 2);
        samples->resize(frames);
    } else if (channels != 1) {
        // The division drops an incomplete last frame.
        const size_t frames = samples->size() / channels;
        int16_t *data = samples->data();
        for (size_t f = 0; f < frames; ++f) {
            const int16_t *group = data + f * channels;
            int64_t sum = 0;
            for (unsigned c = 0; c < channels; ++c)
                sum += group[c];
            data[f] = static_cast<int16_t>(sum / static_cast<int64_t>(channels));
        }
        samples->resize(frames);
    }

    const uint32_t rate = format.sampleRate;
    if (rate == kTelephonyRate)
        return true;
    if (rate < kTelephonyRate)
        return false;
    const size_t count = samples->size();
    // Computed from the whole-number ratio of the rates, while resampleLinear uses kHz. With a
    // telephony rate of 8000, 1000 samples at 16000 give 500 either way, but at 44100 they give
    // 200 against 181 and the conversion is refused.
    const size_t expected = count / (rate / kTelephonyRate);
    const unsigned srcKHz = rate / 1000;
    const unsigned dstKHz = kTelephonyRate / 1000;
    // resampleLinear writes floor(count x 8 / srcKHz) frames; srcKHz >= 8, so
    // never more than count.
    std::vector<int16_t> out(static_cast<size_t>(std::floor(static_cast<double>(count) * dstKHz / srcKHz)));
    const size_t produced = resampleLinear(samples->data(), out.data(), srcKHz, dstKHz, count, 1);
    if (produced != expected)
        return false;
    out.resize(produced);
    samples->swap(out);
    return true;
}

size_t resampleLinear(const int16_t *src, int16_t *dst, unsigned srcKHz, unsigned dstKHz, size_t srcFrames,
                      unsigned channels)
{
    if (!src || !dst || srcKHz == 0 || dstKHz == 0 || srcFrames == 0 || channels == 0)
        return 0;
    size_t frames = static_cast<size_t>(std::floor(static_cast<double>(srcFrames) * dstKHz / srcKHz));
    frames -= frames % channels;
    // The source step per output frame, unsigned 32.32 fixed point.
    const uint64_t step = static_cast<uint64_t>(4294967296.0 * srcKHz / dstKHz + 0.5);
    const size_t last = srcFrames - 1;
    // The upper 32 bits are the source frame and the lower 32 the fraction towards the next one.
    // From 12 to 8 kHz the step is 1.5, so the second output lies halfway between source frames 1
    // and 2.
    uint64_t position = 0;
    for (size_t k = 0; k < frames; ++k, position += step) {
        size_t i = static_cast<size_t>(position >> 32);
        // Keeps a position past the end inside src. On the last frame s1 falls back to s0, so
        // there is no read beyond it.
        if (i > last)
            i = last;
        const double fraction = static_cast<double>(position & 0xffffffffu) / 4294967296.0;
        const int16_t *s0 = src + i * channels;
        const int16_t *s1 = i < last ? s0 + channels : s0;
        int16_t *out = dst + k * channels;
        for (unsigned j = 0; j < channels; ++j)
            out[j] = static_cast<int16_t>(s0[j] + (s1[j] - s0[j]) * fraction);
    }
    return frames;
}

namespace {

// Start of signal: skips a leading flat run. A signal starts where
// rate / 1000 changes between neighbours come without rate / 500 equal
// neighbours in between.
size_t signalStart(const int16_t *x, size_t n, unsigned rate)
{
    // At 8000 Hz a start needs 8 changes, and 16 equal neighbours in a row throw away those
    // counted so far. A shorter run only pauses the count.
    const unsigned changesNeeded = rate / 1000;
    const unsigned runLimit = rate / 500;
    unsigned changes = 0;
    unsigned run = 0;
    size_t candidate = 0;
    for (size_t k = 1; k < n; ++k) {
        if (x[k] != x[k - 1]) {
            run = 0;
            // The first change after a reset marks the possible start. A change at k = 1 maps to
            // 0, so a signal that moves from the outset does not lose its first sample.
            if (changes == 0)
                candidate = k == 1 ? 0 : k;
            if (++changes >= changesNeeded)
                return candidate;
        } else {
            ++run;
            if (changes != 0 && run >= runLimit)
                changes = 0;
        }
    }
    // Reached with too few changes. A long flat run at the end means no signal, reported as n;
    // otherwise the last candidate stands, which is 0 if nothing ever changed.
    return run >= runLimit ? n : candidate;
}

// Start of voice in x[from..n-1], as an offset from from: the first sample
// of a loud region at least minMs long that still crosses zero often and
// is not quiet; n - from when there is none.
size_t voiceStart(const int16_t *x, size_t from, size_t n, int threshold, int minMs, unsigned rate)
{
    // The limits grow with the rate. At 8000 Hz they are 80 samples between sign changes and 40
    // quiet samples in a row, and a minMs of 20 asks for a region of 160.
    const size_t crossLimit = static_cast<size_t>(rate) * 80 / 8000;
    const size_t quietLimit = static_cast<size_t>(rate) * 40 / 8000;
    const size_t minLength = static_cast<size_t>(rate) * static_cast<size_t>(std::max(minMs, 0)) / 1000;
    // Length of the current loud region in samples; 0 means that none is open.
    size_t region = 0;
    size_t regionStart = from;
    size_t sinceCrossing = 0;
    size_t quiet = 0;
    int16_t previous = 0;
    for (size_t i = from; i < n; ++i) {
        const int16_t sample = x[i];
        if (region > 0) {
            ++region;
            // The XOR is negative exactly when the two samples differ in sign. A crossing that
            // comes too late closes the region, but the same sample may open a new one below if it
            // is loud enough.
            if ((sample ^ previous) < 0) {
                if (sinceCrossing > crossLimit)
                    region = 0;
                sinceCrossing = 0;
            } else {
                ++sinceCrossing;
            }
        }
        if (std::abs(static_cast<int>(sample)) >= threshold) {
            quiet = 0;
            if (region == 0) {
                region = 1;
                sinceCrossing = 0;
                regionStart = i;
            }
        } else if (region > 0) {
            // Short quiet stretches stay part of the region; the next loud sample sets the count
            // back to 0.
            if (++quiet >= quietLimit)
                region = 0;
        }
        // quiet == 0 means that a region is accepted only on a loud sample. The result is where
        // the region began, not the current position.
        if (region > 0 && region >= minLength && sinceCrossing < crossLimit && quiet == 0)
            return regionStart - from;
        previous = sample;
    }
    return n - from;
}

// Adds the flat run and the unvoiced part after it. Without any voice the sum is n, so everything
// is cut.
size_t leadingCut(const int16_t *x, size_t n, int threshold, int minMs, unsigned rate)
{
    const size_t start = signalStart(x, n, rate);
    return start + voiceStart(x, start, n, threshold, minMs, rate);
}

} // namespace

// The kept samples are not moved to the front: the return value is their offset in samples, and
// count becomes their number. With 100 samples, 10 cut in front and 20 behind, 70 remain from
// samples + 30 on.
size_t trimSilence(int16_t *samples, size_t *count, int threshold, int minMs, unsigned rate)
{
    if (!samples || !count)
        return 0;
    const size_t n = *count;
    const size_t lead = leadingCut(samples, n, threshold, minMs, rate);
    int16_t *rest = samples + lead;
    const size_t restCount = n - lead;
    // Reversed so that the same search finds the silence at the end.
    std::reverse(rest, rest + restCount);
    const size_t trail = leadingCut(rest, restCount, threshold, minMs, rate);
    // Puts only the kept part back in order; it now lies behind the trail samples that were cut.
    std::reverse(rest + trail, rest + restCount);
    *count = restCount - trail;
    return lead + trail;
}
