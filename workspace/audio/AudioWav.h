// WAV prompts to the stored telephony form: 8 kHz, mono, signed 16-bit
// little-endian PCM. Plain functions over the C standard library only, so the
// audio page, the tests, the fuzz harness and the benchmark call them alike.
//
// The reader accepts "RIFF"/"WAVE" files whose "fmt " chunk comes first,
// followed by at most one "fact" or "LIST" chunk and then "data". Every size
// read from the file is checked against the file's own size, so a hostile
// header never makes it seek, read or allocate beyond the file.
//
// wavLoadTelephony converts 8-bit unsigned, 16-, 24- and 32-bit integer PCM,
// 32- and 64-bit float (tags 1, 3 and 65534) and 8-bit A-law/mu-law (6, 7) at
// any rate. 16-bit PCM and G.711 files at 8 kHz, or at a rate whose resampled
// length is count / (rate / 8000), convert by the exact integer down-mix and
// the linear resampler (every such file keeps its historical result); every
// other file is mixed in floating point and resampled through a band-limited
// filter (a polyphase windowed sinc for rates such as 44.1, 22.05, 11.025 or
// 96 kHz, libsamplerate's sinc converter for the others), so nothing above
// 4 kHz folds back. Both read the file block by block: memory follows the
// result, not the file.
#ifndef ORVANE_WORKSPACE_AUDIOWAV_H
#define ORVANE_WORKSPACE_AUDIOWAV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // Of an extensible (65534) format: the first two bytes of the sub-format
    // GUID (1 PCM, 3 float, ...); 0 when the fmt chunk has none.
    uint16_t subFormat = 0;
};

// Why a file was refused.
enum class WavError {
    None,
    Open,        // the file cannot be opened or read
    NotWav,      // no "RIFF"/"WAVE" header
    Truncated,   // the header ends before its fields, or a chunk runs past the end
    NoFormat,    // the first chunk is not "fmt " or is shorter than its fields
    NoData,      // no "data" chunk where it must be
    Compressed,  // a format tag other than PCM, float, A-law, mu-law (tag in WavFormat)
    SampleSize,  // a sample size that the format does not have (bitsPerSample)
    NoChannels,  // channel count 0
    Rate,        // a sample rate no converter takes (sampleRate)
    TooLarge,    // the converted prompt is larger than the allowed size
    Cancelled,   // the progress callback asked to stop
};

// What wavLoadTelephony found: the refusal (or None), the file's format as
// far as it was read, and the size in bytes of the converted prompt before
// trimming (set as soon as the format is known, also when it is too large).
struct WavStatus {
    WavError error = WavError::None;
    WavFormat format;
    uint64_t resultBytes = 0;
};

// Called after each block with the data bytes read so far and in all;
// returning false stops the conversion (WavError::Cancelled). It runs on the
// converting thread.
using WavProgress = bool (*)(void *context, uint64_t done, uint64_t total);

struct WavLoadOptions {
    uint64_t maxResultBytes = 0;  // 0: no limit
    WavProgress progress = nullptr;
    void *progressContext = nullptr;
};

enum : uint16_t {
    WAV_FORMAT_PCM = 1,
    WAV_FORMAT_IEEE_FLOAT = 3,
    WAV_FORMAT_ALAW = 6,
    WAV_FORMAT_MULAW = 7,
    WAV_FORMAT_EXTENSIBLE = 65534,
};

// Rate of the stored prompts.
constexpr unsigned kTelephonyRate = 8000;

// Opens path for binary reading and positions it at the first byte of the
// sample data. Returns the stream (the caller fcloses it) and fills format
// and dataSize (the data chunk's declared size); nullptr when the file
// cannot be opened or its layout is refused.
FILE *wavOpen(const char *path, WavFormat *format, uint32_t *dataSize);
// The same on a stream the caller opened (and closes); false when refused,
// with the reason in *error when error is not null.
bool wavOpenStream(FILE *stream, WavFormat *format, uint32_t *dataSize, WavError *error = nullptr);

// Reads the samples of a stream positioned by wavOpen as 16-bit values:
// the bytes up to the end of the file, limited to dataSize when that is
// not 0. False for a format other than 16-bit PCM or 8-bit A-law/mu-law.
bool wavReadSamples(FILE *stream, const WavFormat &format, uint32_t dataSize, std::vector<int16_t> *samples);

// Down-mixes samples of format's channel count to mono and resamples them
// to 8000 Hz in place. False for 0 channels, a rate below 8000 or a rate
// whose resampled length is not count / (rate / 8000).
bool wavToTelephony(const WavFormat &format, std::vector<int16_t> *samples);

// The file's samples as 8 kHz mono 16-bit (see the top of this file). False
// when the file is refused or the conversion cancelled; *status (when not
// null) says why. Nothing is read or allocated for the samples before the
// result's size is checked against options->maxResultBytes.
bool wavLoadTelephony(const char *path, std::vector<int16_t> *samples, WavStatus *status = nullptr,
                      const WavLoadOptions *options = nullptr);
// The same on an open stream (the caller closes it).
bool wavLoadTelephonyStream(FILE *stream, std::vector<int16_t> *samples, WavStatus *status = nullptr,
                            const WavLoadOptions *options = nullptr);

// Linear interpolation of frames interleaved in channels from srcKHz to
// dstKHz. dst must hold floor(srcFrames x dstKHz / srcKHz) x channels
// samples. Returns the number of output frames written.
size_t resampleLinear(const int16_t *src, int16_t *dst, unsigned srcKHz, unsigned dstKHz, size_t srcFrames,
                      unsigned channels);

// Finds the voice part of samples: cuts leading and trailing silence (runs
// of samples below threshold, or flat runs). Reorders the buffer so the
// kept samples are contiguous; returns the offset of the first kept sample
// and sets *count to the kept length (0 for all silence).
size_t trimSilence(int16_t *samples, size_t *count, int threshold, int minMs, unsigned rate);

// The G.711 decoding of one byte.
int16_t g711AlawDecode(uint8_t value);
int16_t g711MulawDecode(uint8_t value);

#endif
