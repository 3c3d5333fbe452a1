// The WAV reader and converter over arbitrary bytes: a file is refused or
// converted, never read or written out of bounds, and the result never holds
// more than the size limit allows (a low declared rate may make it larger
// than the file). The resampler and the trimmer run on
// whatever came out, and the resampler also on parameters taken from the input.
#include "AudioWav.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE *stream = fmemopen(copy.data(), copy.size(), "rb");
    if (!stream)
        return 0;
    std::vector<int16_t> samples;
    WavLoadOptions options;
    options.maxResultBytes = 1u << 24;
    WavStatus status;
    const bool converted = wavLoadTelephonyStream(stream, &samples, &status, &options);
    std::fclose(stream);
    if (converted != (status.error == WavError::None))
        std::abort();
    if (converted) {
        if (samples.size() * 2 != status.resultBytes || status.resultBytes > options.maxResultBytes)
            std::abort();
        size_t count = samples.size();
        const size_t offset = trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
        if (offset + count > samples.size())
            std::abort();
    }

    // The resampler on its own: rates and channels from the first bytes, the
    // rest as frames; the output buffer is exactly as large as promised.
    if (size >= 5) {
        const unsigned srcKHz = 1 + data[0] % 64;
        const unsigned dstKHz = 1 + data[1] % 64;
        const unsigned channels = 1 + data[2] % 4;
        std::vector<int16_t> source((size - 3) / 2);
        std::memcpy(source.data(), data + 3, source.size() * 2);
        const size_t frames = source.size() / channels;
        std::vector<int16_t> out(static_cast<size_t>(static_cast<double>(frames) * dstKHz / srcKHz) * channels);
        const size_t written = resampleLinear(source.data(), out.data(), srcKHz, dstKHz, frames, channels);
        if (written * channels > out.size())
            std::abort();
        size_t count = source.size();
        const size_t offset = trimSilence(source.data(), &count, 100, 20, kTelephonyRate);
        if (offset + count > source.size())
            std::abort();
    }
    return 0;
}
