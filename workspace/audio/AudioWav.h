// WAV prompts to the stored telephony form: 8 kHz, mono, signed 16-bit
// little-endian PCM. Plain functions over the C standard library only, so the
// audio page, the tests, the fuzz harness and the benchmark call them alike.
//
// The reader accepts "RIFF"/"WAVE" files whose "fmt " chunk comes first,
// followed by at most one "fact" or "LIST" chunk and then "data"; 16-bit PCM
// (tag 1 or 65534) and 8-bit A-law (6) or mu-law (7). Every size read from
// the file is checked against the file's own size, so a hostile header
// never makes it seek, read or allocate beyond the file.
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
};

enum : uint16_t {
    WAV_FORMAT_PCM = 1,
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
// The same on a stream the caller opened (and closes); false when refused.
bool wavOpenStream(FILE *stream, WavFormat *format, uint32_t *dataSize);

// Reads the samples of a stream positioned by wavOpen as 16-bit values:
// the bytes up to the end of the file, limited to dataSize when that is
// not 0. False for a format other than 16-bit PCM or 8-bit A-law/mu-law.
bool wavReadSamples(FILE *stream, const WavFormat &format, uint32_t dataSize, std::vector<int16_t> *samples);

// Down-mixes samples of format's channel count to mono and resamples them
// to 8000 Hz in place. False for 0 channels, a rate below 8000 or a rate
// whose resampled length is not count / (rate / 8000).
bool wavToTelephony(const WavFormat &format, std::vector<int16_t> *samples);

// wavOpen, wavReadSamples and wavToTelephony: the file's samples as 8 kHz
// mono. False when any step refuses the file.
bool wavLoadTelephony(const char *path, std::vector<int16_t> *samples);
// The same on an open stream (the caller closes it).
bool wavLoadTelephonyStream(FILE *stream, std::vector<int16_t> *samples);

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
