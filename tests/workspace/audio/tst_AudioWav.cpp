// The WAV reader, down-mix, resampler and silence trimmer. Files are built
// by the test byte by byte (so each header field can be made hostile), and
// sox decodes the G.711 files as the reference and writes files as people
// have them.
#include "AudioWav.h"
#include "WavFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/resource.h>

#include <cmath>
#include <cstring>

// Drives the loader through data tables: a _data function fills rows of file bytes or format
// parameters, and the test function of the same name runs once per row. File rows go through
// write() into a shared temporary directory and from there into wavLoadTelephony(), whose samples
// and WavStatus are compared with the row. Conversions with a closed form are checked sample by
// sample, while filtered ones are checked by sample count and tone level. The linear resampler and
// the silence trimmer are called directly on memory buffers. Several tests run the sox program and
// fail if it can't be started.
Q_DECLARE_METATYPE(WavError)

namespace {

// A sine of frequency hz at amplitude (full scale 1) at rate, as frames of
// channels identical samples in the given format.
QByteArray sineData(int tag, int bits, int channels, int rate, int frames, double hz, double amplitude)
{
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * hz * i / rate);
        QByteArray one;
        if (tag == WAV_FORMAT_IEEE_FLOAT && bits == 32) {
            const float f = float(v);
            // The float's memory is copied as it stands, so the bytes are in host order, which
            // matches the file's little-endian order on a little-endian host.
            one = QByteArray(reinterpret_cast<const char *>(&f), 4);
        } else if (tag == WAV_FORMAT_IEEE_FLOAT) {
            one = QByteArray(reinterpret_cast<const char *>(&v), 8);
        } else if (tag == WAV_FORMAT_MULAW) {
            // The code whose decoding is nearest to v.
            int best = 0;
            // A search through the decoder replaces an encoder. The strict comparison keeps the
            // lower code on a tie: 0x7f and 0xff both decode to 0, so v = 0 gives 0x7f.
            for (int c = 1; c < 256; ++c)
                if (std::abs(g711MulawDecode(uint8_t(c)) - v * 32768) < std::abs(g711MulawDecode(uint8_t(best)) - v * 32768))
                    best = c;
            one = QByteArray(1, char(best));
        } else if (bits == 8) {
            // 8-bit PCM is unsigned with its zero at 128, so v = 0.5 becomes 128 + 63.5, rounded
            // to 192.
            one = QByteArray(1, char(std::lround(128 + v * 127)));
        } else {
            // Full scale is the largest positive value, so a v of 1 can't overflow: 32767 for 16
            // bits, 8388607 for 24. The arithmetic is in 64 bits because the 32-bit case shifts by
            // 31.
            const qint64 full = std::llround(v * double((qint64(1) << (bits - 1)) - 1));
            // Low byte first, as WAV stores it. For 24 bits the loop runs three times and the sign
            // survives in the top byte.
            for (int b = 0; b < bits / 8; ++b)
                one += char((full >> (8 * b)) & 0xff);
        }
        for (int c = 0; c < channels; ++c)
            out += one;
    }
    return out;
}

// The level of samples against a sine of amplitude (full scale 1) in dB,
// over the middle (the converter's edges left out).
double levelDb(const std::vector<int16_t> &samples, double amplitude)
{
    // An eighth is dropped at both ends: of 8000 samples, 1000 to 6999 are measured. A filter has
    // no full history at the ends, and the level there would distort the result.
    const size_t edge = samples.size() / 8;
    double sum = 0;
    for (size_t i = edge; i < samples.size() - edge; ++i)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(samples.size() - 2 * edge));
    return 20 * std::log10(rms / (amplitude * 32768 / std::sqrt(2.0)));
}

// Values beyond the 16-bit range wrap in the cast. ramp(64, -30, 997) relies on it: element 32 is
// 31874 and element 33 would be 32871 but becomes -32665, so one short ramp covers both signs and
// large values.
QVector<qint16> ramp(int count, int start = 0, int step = 1)
{
    QVector<qint16> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = qint16(start + i * step);
    return v;
}

// Brings results into the container type of the expected columns, so that QCOMPARE can compare the
// two directly.
QVector<qint16> fromStd(const std::vector<int16_t> &v)
{
    return QVector<qint16>(v.begin(), v.end());
}

// Interleaves frames of channel c as value base + c * 1000 + frame.
QVector<qint16> interleaved(int frames, int channels)
{
    QVector<qint16> v;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v << qint16(c * 1000 + f);
    return v;
}

QVector<qint16> repeat(qint16 value, int count)
{
    return QVector<qint16>(count, value);
}

} // namespace

// Qt Test calls the private slots in order of declaration, apart from the _data functions, which
// it runs just before their test. write() is not a slot and so isn't taken for a test.
class TestAudioWav : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refused_data();
    void refused();
    void converted_data();
    void converted();
    void resampled_data();
    void resampled();
    void soxFormats_data();
    void soxFormats();
    void limits();
    void missingFile();
    void g711MatchesSox_data();
    void g711MatchesSox();
    void soxFileConverts();

    void resampleLinear_data();
    void resampleLinear();
    void trimSilence_data();
    void trimSilence();

private:
    QString write(const QByteArray &bytes);
    // Lives as long as the test object and deletes its contents when destroyed, so tests needn't
    // remove their small files.
    QTemporaryDir m_dir;
    // Numbers the generated files. write() and soxFormats() both take names from it, so no row
    // reads a file left by an earlier one.
    int m_files = 0;
};

// A failure here makes Qt Test skip the tests, which would otherwise each fail for want of a
// directory.
void TestAudioWav::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Returns an empty path on failure, since QVERIFY can't be used in a function that returns a
// value; callers check for it. Writing zero bytes counts as success, which the "empty file" row
// needs. The QFile closes on return, so the data is on file before the loader opens it.
QString TestAudioWav::write(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1.wav").arg(m_files++));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

void TestAudioWav::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A column of this type needs the Q_DECLARE_METATYPE above, because Qt Test stores row values
    // by metatype.
    QTest::addColumn<WavError>("reason");

    const QByteArray data = pcm(ramp(64));
    WavBuilder base;
    base.data = data;
    // The header takes 44 bytes: 12 for RIFF and WAVE, 8 + 16 for the fmt chunk and 8 for the
    // header of the data chunk. The cuts made with left() below are offsets into this layout.
    const QByteArray good = base.build();

    // An empty file is NotWav, whereas one that begins correctly and then stops, such as the four
    // bytes "RIFF" further down, is Truncated.
    QTest::newRow("empty file") << QByteArray() << WavError::NotWav;
    QTest::newRow("truncated RIFF header") << good.left(10) << WavError::Truncated;
    // Byte 30 lies inside the fmt fields, which occupy bytes 20 to 35.
    QTest::newRow("truncated fmt") << good.left(30) << WavError::Truncated;
    // A cut at 36 falls exactly between two chunks, so nothing is half read and the answer is
    // NoData. Compare the cut at 40 below, which splits a chunk header and gives Truncated.
    QTest::newRow("no data header") << good.left(36) << WavError::NoData;
    {
        WavBuilder w = base;
        w.riff = "RIFX";
        QTest::newRow("not RIFF") << w.build() << WavError::NotWav;
    }
    {
        WavBuilder w = base;
        w.wave = "AVI ";
        QTest::newRow("not WAVE") << w.build() << WavError::NotWav;
    }
    {
        WavBuilder w = base;
        w.fmtId = "junk";
        QTest::newRow("first chunk not fmt") << w.build() << WavError::NoFormat;
    }
    {
        WavBuilder w = base;
        // The basic fmt fields need 16 bytes, so a size of 14 can't hold the bits per sample.
        w.fmtSize = 14;
        QTest::newRow("fmt shorter than its fields") << w.build() << WavError::NoFormat;
    }
    {
        WavBuilder w = base;
        // The declared size must be checked against what the file holds; a reader that allocated
        // or skipped by it alone would go wrong here.
        w.fmtSize = 0xFFFFFFFFu;
        QTest::newRow("fmt claims 4 GB") << w.build() << WavError::Truncated;
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("LIST", 0xFFFFFFFFu, "INFO");
        QTest::newRow("LIST size 0xFFFFFFFF") << w.build() << WavError::Truncated;
    }
    {
        WavBuilder w = base;
        // One fact or LIST chunk ahead of the data is accepted, as converted_data() shows, but a
        // second one is not.
        w.between = WavBuilder::chunk("fact", 4, WavBuilder::le32(64)) + WavBuilder::chunk("LIST", 4, "INFO");
        QTest::newRow("two chunks before data") << w.build() << WavError::NoData;
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("junk", 4, "abcd");
        QTest::newRow("unknown chunk before data") << w.build() << WavError::NoData;
    }
    {
        WavBuilder w = base;
        w.dataId = "dat ";
        QTest::newRow("no data chunk") << w.build() << WavError::NoData;
    }
    {
        WavBuilder w = base;
        // Chunks are padded to an even length, so the reader skips six bytes for a size of 5 and
        // then sees "ata" where it looks for the chunk id.
        w.between = WavBuilder::chunk("LIST", 5, "INFOx");  // no pad byte: "data" starts one byte early
        QTest::newRow("odd LIST without its pad byte") << w.build() << WavError::NoData;
    }
    QTest::newRow("RIFF alone") << QByteArray("RIFF") << WavError::Truncated;
    // 13 bytes are enough to fill the 12-byte RIFF header, so the refusal comes from the content
    // and not from the length.
    QTest::newRow("text file") << QByteArray("hello, world\n") << WavError::NotWav;
    {
        WavBuilder w = base;
        w.data.clear();
        // 40 bytes end after the id of the data chunk and before its size, so that header is
        // incomplete.
        QTest::newRow("fmt chunk cut short") << w.build().left(40) << WavError::Truncated;
    }
    {
        WavBuilder w = base;
        w.fmtId.clear();
        // The 12 bytes kept are RIFF, its size and WAVE. No chunk follows, and the missing one is
        // the format.
        QTest::newRow("file ends after WAVE") << w.build().left(12) << WavError::NoFormat;
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("fact", 4, WavBuilder::le32(64));
        // The fact chunk takes 8 + 4 bytes after the first 36, so 48 is the exact end of it.
        QTest::newRow("ends after fact") << w.build().left(48) << WavError::NoData;
    }
    for (int bits : {4, 12, 40}) {
        WavBuilder w = base;
        w.bits = quint16(bits);
        QTest::newRow(qPrintable(QStringLiteral("PCM %1-bit").arg(bits))) << w.build() << WavError::SampleSize;
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_IEEE_FLOAT;
        QTest::newRow("float 16-bit") << w.build() << WavError::SampleSize;
    }
    {
        WavBuilder w = base;
        w.tag = 0x55;
        QTest::newRow("MP3") << w.build() << WavError::Compressed;
    }
    {
        // Extensible with the GSM 6.10 sub-format.
        WavBuilder w = base;
        // For this tag the real format is the first two bytes of the 16-byte sub-format. The extra
        // bytes are a length of 22, the valid bits, the channel mask and the sub-format. The
        // refusal has to come from the tag inside, since the outer tag is one the reader accepts.
        w.tag = WAV_FORMAT_EXTENSIBLE;
        w.bits = 8;
        w.fmtExtra = WavBuilder::le16(22) + WavBuilder::le16(8) + WavBuilder::le32(4) + WavBuilder::le16(0x31)
                     + QByteArray(14, '\x01');
        QTest::newRow("extensible GSM") << w.build() << WavError::Compressed;
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_ALAW;
        QTest::newRow("A-law 16-bit") << w.build() << WavError::SampleSize;
    }
    {
        WavBuilder w = base;
        w.tag = 2;
        QTest::newRow("ADPCM") << w.build() << WavError::Compressed;
    }
    {
        WavBuilder w = base;
        w.channels = 0;
        QTest::newRow("0 channels") << w.build() << WavError::NoChannels;
    }
    // The converter takes ratios up to 256 either way.
    for (quint32 rate : {0u, 31u, 2048001u}) {
        WavBuilder w = base;
        w.rate = rate;
        // 24-bit samples force the use of the converter. With 16-bit samples a rate far above this
        // limit is accepted, as the 4294967295 row in converted_data() shows.
        w.bits = 24;
        // Three bytes per mono frame give 4410 whole frames, so only the rate can be the reason
        // for refusal.
        w.data = QByteArray(4410 * 3, '\x01');
        QTest::newRow(qPrintable(QStringLiteral("rate %1").arg(rate))) << w.build() << WavError::Rate;
    }
}

void TestAudioWav::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(WavError, reason);
    const QString path = write(bytes);
    QVERIFY(!path.isEmpty());
    std::vector<int16_t> samples{1, 2, 3};
    WavStatus status;
    // A refusal must be reported in two ways: by the return value and by the reason in status.
    QVERIFY(!wavLoadTelephony(QFile::encodeName(path).constData(), &samples, &status));
    QCOMPARE(status.error, reason);
    // Even though the load failed, status must carry the format tag that was read, so that a
    // caller can tell which compression was met.
    if (reason == WavError::Compressed)
        QVERIFY(status.format.formatTag != 0);
}

// Each format and rate the exact path does not take: the sample count is
// floor(frames x 8000 / rate), a tone below 4 kHz keeps its level within
// 1 dB and a tone above it is gone (at least 50 dB down) instead of folding
// back into the telephone band.
void TestAudioWav::resampled_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("subFormat");  // of tag 65534
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("passes");

    // Held as int because Qt Test demands that a row value has exactly its column's type. Within
    // this function the name pcm hides the fixture's pcm() function.
    const int pcm = WAV_FORMAT_PCM, flt = WAV_FORMAT_IEEE_FLOAT, ext = WAV_FORMAT_EXTENSIBLE;
    // One second of source frames at each rate.
    QTest::newRow("16-bit 44100 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 44100 << 1000.0 << 8000 << true;
    // Taking samples at 8 kHz without a filter would turn 5 kHz into 8 - 5 = 3 kHz at full level,
    // so this row fails if the low-pass is missing.
    QTest::newRow("16-bit 44100 Hz, 5 kHz") << pcm << 0 << 16 << 1 << 44100 << 5000.0 << 8000 << false;
    // 3.4 and 4.6 kHz lie equally far from the 4 kHz limit, and 4.6 would fold onto 3.4. The pair
    // bounds how wide the filter's transition may be.
    QTest::newRow("16-bit 44100 Hz, 3.4 kHz") << pcm << 0 << 16 << 1 << 44100 << 3400.0 << 8000 << true;
    QTest::newRow("16-bit 44100 Hz, 4.6 kHz") << pcm << 0 << 16 << 1 << 44100 << 4600.0 << 8000 << false;
    QTest::newRow("16-bit 44100 Hz stereo, 12 kHz") << pcm << 0 << 16 << 2 << 44100 << 12000.0 << 8000 << false;
    // The phase counts stay below 1024 for these rates: 44100 shares 100 with 8000 and gives 80,
    // 22050 gives 160 and 11025 gives 320.
    QTest::newRow("16-bit 22050 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 22050 << 1000.0 << 8000 << true;
    QTest::newRow("16-bit 22050 Hz, 5 kHz") << pcm << 0 << 16 << 1 << 22050 << 5000.0 << 8000 << false;
    QTest::newRow("16-bit 11025 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 11025 << 1000.0 << 8000 << true;
    QTest::newRow("16-bit 11025 Hz, 5 kHz") << pcm << 0 << 16 << 1 << 11025 << 5000.0 << 8000 << false;
    // Rates with many phases (8000 / gcd(8000, rate) > 1024) go through libsamplerate.
    QTest::newRow("16-bit 7999 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 7999 << 1000.0 << 8000 << true;
    // 44101 has no common factor with 8000, which makes 8000 phases, although the rate differs
    // from 44100 by only 1 Hz.
    QTest::newRow("16-bit 44101 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 44101 << 1000.0 << 8000 << true;
    QTest::newRow("16-bit 44101 Hz, 3.4 kHz") << pcm << 0 << 16 << 1 << 44101 << 3400.0 << 8000 << true;
    QTest::newRow("16-bit 44101 Hz, 5 kHz") << pcm << 0 << 16 << 1 << 44101 << 5000.0 << 8000 << false;
    // Here the rate goes up instead of down: 6000 frames become 8000 samples. The phase count is
    // only 8000 / 2000 = 4.
    QTest::newRow("16-bit 6000 Hz, 1 kHz") << pcm << 0 << 16 << 1 << 6000 << 1000.0 << 8000 << true;
    // The rate already matches, so this row is about the sample format alone; so are the 24-bit
    // and 64-bit float rows at 8000 Hz.
    QTest::newRow("8-bit unsigned 8000 Hz, 1 kHz") << pcm << 0 << 8 << 1 << 8000 << 1000.0 << 8000 << true;
    // (8-bit samples carry noise at -45 dB of themselves: only a passing tone is measured.)
    QTest::newRow("8-bit unsigned 11025 Hz, 1 kHz") << pcm << 0 << 8 << 1 << 11025 << 1000.0 << 8000 << true;
    QTest::newRow("24-bit 44100 Hz, 1 kHz") << pcm << 0 << 24 << 1 << 44100 << 1000.0 << 8000 << true;
    QTest::newRow("24-bit 48000 Hz stereo, 5 kHz") << pcm << 0 << 24 << 2 << 48000 << 5000.0 << 8000 << false;
    QTest::newRow("24-bit 8000 Hz, 1 kHz") << pcm << 0 << 24 << 1 << 8000 << 1000.0 << 8000 << true;
    QTest::newRow("32-bit 16000 Hz stereo, 1 kHz") << pcm << 0 << 32 << 2 << 16000 << 1000.0 << 8000 << true;
    QTest::newRow("32-bit 96000 Hz, 5 kHz") << pcm << 0 << 32 << 1 << 96000 << 5000.0 << 8000 << false;
    QTest::newRow("float 32-bit 44100 Hz, 1 kHz") << flt << 0 << 32 << 1 << 44100 << 1000.0 << 8000 << true;
    QTest::newRow("float 32-bit 48000 Hz, 5 kHz") << flt << 0 << 32 << 1 << 48000 << 5000.0 << 8000 << false;
    QTest::newRow("float 64-bit 22050 Hz, 1 kHz") << flt << 0 << 64 << 1 << 22050 << 1000.0 << 8000 << true;
    QTest::newRow("float 64-bit 8000 Hz, 1 kHz") << flt << 0 << 64 << 1 << 8000 << 1000.0 << 8000 << true;
    QTest::newRow("extensible 24-bit 44100 Hz, 5 kHz") << ext << pcm << 24 << 2 << 44100 << 5000.0 << 8000 << false;
    QTest::newRow("extensible float 32-bit 32000 Hz, 1 kHz") << ext << flt << 32 << 1 << 32000 << 1000.0 << 8000 << true;
    QTest::newRow("mu-law 44100 Hz, 1 kHz") << int(WAV_FORMAT_MULAW) << 0 << 8 << 1 << 44100 << 1000.0 << 8000 << true;
}

void TestAudioWav::resampled()
{
    QFETCH(int, tag);
    QFETCH(int, subFormat);
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, hz);
    QFETCH(int, count);
    QFETCH(bool, passes);

    const double amplitude = 0.5;
    WavBuilder w;
    w.tag = quint16(tag);
    w.bits = quint16(bits);
    w.channels = quint16(channels);
    w.rate = quint32(rate);
    // The bytes are a length of 22, the valid bits, a channel mask of 0 and the 16-byte
    // sub-format, whose first two bytes are the tag and whose other 14 are the standard fixed
    // tail. Valid bits equal the container size, so no sample is treated as partly used.
    if (tag == WAV_FORMAT_EXTENSIBLE)
        w.fmtExtra = WavBuilder::le16(22) + WavBuilder::le16(quint16(bits)) + WavBuilder::le32(0)
                     + WavBuilder::le16(quint16(subFormat)) + QByteArray::fromHex("000000001000800000aa00389b71");
    // The samples must be encoded by the inner format, as the outer extensible tag says nothing
    // about them. Passing rate as the frame count makes one second, and frames x 8000 / rate is
    // then 8000 at any rate.
    w.data = sineData(subFormat ? subFormat : tag, bits, channels, rate, rate, hz, amplitude);
    const QString path = write(w.build());
    QVERIFY(!path.isEmpty());

    std::vector<int16_t> samples;
    WavStatus status;
    QVERIFY(wavLoadTelephony(QFile::encodeName(path).constData(), &samples, &status));
    QCOMPARE(status.error, WavError::None);
    // Must come before levelDb(), which needs samples to divide by.
    QCOMPARE(int(samples.size()), count);
    // The size is in bytes of 16-bit samples: 16000 for 8000 samples.
    QCOMPARE(status.resultBytes, quint64(count) * 2);
    const double level = levelDb(samples, amplitude);
    if (passes)
        QVERIFY2(std::abs(level) <= 1.0, qPrintable(QStringLiteral("%1 dB").arg(level)));
    else
        QVERIFY2(level <= -50.0, qPrintable(QStringLiteral("%1 dB").arg(level)));
}

// Files as sox writes them (extensible headers, fact chunks): the count of
// 8 kHz samples for each, and the tone at the level that sox's own
// conversion of the file to 8 kHz mono gives.
void TestAudioWav::soxFormats_data()
{
    QTest::addColumn<QStringList>("format");
    // Text, because it goes to sox unchanged as an argument. The count column is this duration
    // times 8000, for example 1.5 x 8000 = 12000.
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<int>("count");
    const QString r = QStringLiteral("-r"), c = QStringLiteral("-c"), b = QStringLiteral("-b"), e = QStringLiteral("-e");
    QTest::newRow("16 kHz stereo 32-bit (sox's default)") << QStringList{r, QStringLiteral("16000"), c, QStringLiteral("2")}
                                                          << QStringLiteral("2") << 16000;
    QTest::newRow("44.1 kHz mono 24-bit") << QStringList{r, QStringLiteral("44100"), b, QStringLiteral("24")}
                                          << QStringLiteral("1.5") << 12000;
    QTest::newRow("22.05 kHz stereo 8-bit") << QStringList{r, QStringLiteral("22050"), c, QStringLiteral("2"), b,
                                                           QStringLiteral("8")}
                                            << QStringLiteral("1") << 8000;
    QTest::newRow("11.025 kHz float 32-bit") << QStringList{r, QStringLiteral("11025"), e, QStringLiteral("float"), b,
                                                            QStringLiteral("32")}
                                             << QStringLiteral("1") << 8000;
    QTest::newRow("48 kHz stereo float 64-bit") << QStringList{r, QStringLiteral("48000"), c, QStringLiteral("2"), e,
                                                            QStringLiteral("float"), b, QStringLiteral("64")}
                                             << QStringLiteral("0.5") << 4000;
}

void TestAudioWav::soxFormats()
{
    QFETCH(QStringList, format);
    QFETCH(QString, seconds);
    QFETCH(int, count);
    const QString wav = m_dir.filePath(QStringLiteral("sox%1.wav").arg(m_files++));
    // execute() returns the program's exit code, or a negative value if it couldn't start or
    // crashed, so comparing with 0 covers all of these. The format options stand before the output
    // name because sox applies options to the file that follows them.
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format
                                                          + QStringList{wav, QStringLiteral("synth"), seconds,
                                                                        QStringLiteral("sine"), QStringLiteral("440")}),
             0);
    const QString reference = m_dir.filePath(QStringLiteral("sox%1.wav").arg(m_files++));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-r"), QStringLiteral("8000"),
                                                       QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                       QStringLiteral("16"), reference}),
             0);
    std::vector<int16_t> samples, expected;
    WavStatus status;
    // The reference is already 8 kHz mono 16-bit, which the loader keeps as it is (see
    // converted_data()), so sox's own conversion is what gets measured.
    QVERIFY(wavLoadTelephony(QFile::encodeName(reference).constData(), &expected, &status));
    QVERIFY(wavLoadTelephony(QFile::encodeName(wav).constData(), &samples, &status));
    QCOMPARE(int(samples.size()), count);
    // The amplitude passed in cancels out in the difference, so the level at which sox generates
    // its tone needn't be known.
    const double level = levelDb(samples, 1.0) - levelDb(expected, 1.0);
    QVERIFY2(std::abs(level) <= 1.0, qPrintable(QStringLiteral("%1 dB").arg(level)));
}

// A result larger than the limit is refused before the samples are read; a
// sparse file declaring gigabytes is refused at once; the progress callback
// sees every block and can stop the conversion.
void TestAudioWav::limits()
{
    WavBuilder w;
    w.data = pcm(ramp(4000));
    const QString small = write(w.build());
    std::vector<int16_t> samples;
    WavStatus status;
    WavLoadOptions options;
    // 4000 samples need 8000 bytes, so this is one byte too few. The limit itself is allowed, as
    // the second load with exactly 8000 shows.
    options.maxResultBytes = 7999;
    QVERIFY(!wavLoadTelephony(QFile::encodeName(small).constData(), &samples, &status, &options));
    QCOMPARE(status.error, WavError::TooLarge);
    // The refusal reports the size that would have been needed, not the limit.
    QCOMPARE(status.resultBytes, quint64(8000));
    QVERIFY(samples.empty());
    options.maxResultBytes = 8000;
    QVERIFY(wavLoadTelephony(QFile::encodeName(small).constData(), &samples, &status, &options));
    QCOMPARE(samples.size(), size_t(4000));

    // 6 GB of mu-law samples (a sparse file: no disk space used) would be 12 GB stored.
    WavBuilder big;
    big.tag = WAV_FORMAT_MULAW;
    big.bits = 8;
    big.dataSize = 0;  // to the end of the file
    const QString sparse = write(big.build());
    // Growing the file by resize() leaves a hole that reads as zeros. With a declared data size of
    // 0 the reader has to take the length from the file, which is beyond what a 32-bit size can
    // hold.
    QVERIFY(QFile::resize(sparse, qint64(6) << 30));
    options.maxResultBytes = quint64(512) << 20;
    QVERIFY(!wavLoadTelephony(QFile::encodeName(sparse).constData(), &samples, &status, &options));
    QCOMPARE(status.error, WavError::TooLarge);
    // Everything after the 44-byte header is one byte per sample and doubles to 16 bits. The
    // product exceeds 32 bits, so a narrower calculation would wrap and could slip under the
    // limit.
    QCOMPARE(status.resultBytes, ((quint64(6) << 30) - 44) * 2);

    // 480 MB of 48 kHz stereo (sparse) become 40 MB: the peak memory of the
    // conversion follows the result, not the file.
    WavBuilder wide;
    wide.rate = 48000;
    wide.channels = 2;
    wide.dataSize = 0;
    const QString large = write(wide.build());
    // 480000000 bytes / 4 are 120 million frames, and every sixth one is kept: 20 million samples
    // of two bytes, below the 512 MB limit still set in options.
    QVERIFY(QFile::resize(large, 44 + qint64(480) * 1000 * 1000));
    struct rusage before = {}, after = {};
    // ru_maxrss is the highest memory use of the process so far and never falls, so only its
    // growth across the load is meaningful. Take the first reading directly before the call.
    getrusage(RUSAGE_SELF, &before);
    QVERIFY(wavLoadTelephony(QFile::encodeName(large).constData(), &samples, &status, &options));
    getrusage(RUSAGE_SELF, &after);
    QCOMPARE(samples.size(), size_t(20) * 1000 * 1000);
    // Linux gives ru_maxrss in kB. The allowance is 40 MB for the result plus 32 MB for buffers
    // and allocation; loading the 480 MB at once would exceed it by far.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < (40 + 32) * 1024,
             qPrintable(QStringLiteral("peak grew by %1 kB").arg(after.ru_maxrss - before.ru_maxrss)));
    // Swapping with an empty vector gives the 40 MB back, whereas clear() would keep the capacity.
    std::vector<int16_t>().swap(samples);
    QFile::remove(large);
    QFile::remove(sparse);

    // Progress reaches the whole data; a false answer stops at once.
    struct Seen {
        quint64 done = 0, total = 0;
        // calls is raised before it is compared, so it is at least 1 and a stopAt of 0 never
        // matches: the conversion then runs to its end.
        int calls = 0, stopAt = 0;
    } seen;
    WavBuilder longer;
    longer.rate = 44100;
    longer.data = pcm(QVector<qint16>(44100 * 10, 3));  // 882000 bytes: several blocks
    const QString file = write(longer.build());
    // 0 means no limit: the 160000-byte result is accepted below.
    options.maxResultBytes = 0;
    options.progressContext = &seen;
    // Captures nothing and reaches its counters through the context pointer, so seen must outlive
    // the loads that use these options.
    options.progress = [](void *context, uint64_t done, uint64_t total) {
        auto *s = static_cast<Seen *>(context);
        s->done = done;
        s->total = total;
        return ++s->calls != s->stopAt;
    };
    QVERIFY(wavLoadTelephony(QFile::encodeName(file).constData(), &samples, &status, &options));
    // 441000 frames x 8000 / 44100 = 80000.
    QCOMPARE(samples.size(), size_t(80000));
    QVERIFY(seen.calls > 1);
    // Progress counts source bytes, not result bytes, and the last call must report the end.
    QCOMPARE(seen.done, quint64(882000));
    QCOMPARE(seen.total, quint64(882000));
    // Assigned in place, so the context pointer in options stays valid.
    seen = Seen();
    seen.stopAt = 2;
    QVERIFY(!wavLoadTelephony(QFile::encodeName(file).constData(), &samples, &status, &options));
    QCOMPARE(status.error, WavError::Cancelled);
    // No further call may follow the one that answered false, and the samples converted up to then
    // must be dropped rather than returned as a shorter recording.
    QCOMPARE(seen.calls, 2);
    QVERIFY(samples.empty());
}

void TestAudioWav::converted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<qint16>>("expected");

    // The wrapped ramp has positive and negative values with both bytes in use, so swapped bytes
    // or a lost sign would show.
    const QVector<qint16> samples = ramp(64, -30, 997);
    WavBuilder base;
    base.data = pcm(samples);

    QTest::newRow("8 kHz mono kept as is") << base.build() << samples;
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_EXTENSIBLE;
        // After the length of 22 the fields are filled with 0x01, so the sub-format reads 0x0101,
        // which is not the PCM tag. The 16-bit samples are still expected unchanged.
        w.fmtExtra = WavBuilder::le16(22) + QByteArray(22, '\x01');
        QTest::newRow("extensible with a 40-byte fmt") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("LIST", 5, "INFOx") + QByteArray(1, '\0');
        QTest::newRow("odd LIST with its pad byte") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        w.fmtSize = 17;
        // The declared size is 17 but 18 bytes are present. A reader that forgot the pad byte
        // would look for the next chunk one byte early.
        w.fmtExtra = QByteArray(2, '\x07');  // one extra byte and its pad
        QTest::newRow("odd fmt with its pad byte") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("fact", 4, WavBuilder::le32(64));
        QTest::newRow("fact chunk") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        // A data chunk that claims more than is there is cut to the file's end, unlike the other
        // chunks, for which refused_data() expects Truncated.
        w.dataSize = 0xFFFFFFFFu;
        QTest::newRow("data larger than the file") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        w.dataSize = 0;
        QTest::newRow("data size 0 reads to the end") << w.build() << samples;
    }
    {
        WavBuilder w = base;
        // 20 bytes are 10 samples; the text appended after them must not be read as sound.
        w.dataSize = 20;
        w.data += "trailing chunk bytes";
        QTest::newRow("declared size limits the data") << w.build() << samples.mid(0, 10);
    }
    {
        WavBuilder w = base;
        // 127 bytes hold 63 whole samples and one stray byte.
        w.data.chop(1);
        QTest::newRow("odd byte count drops the half sample") << w.build() << samples.mid(0, 63);
    }
    {
        WavBuilder w = base;
        // A file without samples is valid and gives an empty result, not an error.
        w.data.clear();
        QTest::newRow("no samples") << w.build() << QVector<qint16>();
    }
    {
        // Averages, truncated towards zero: (3 + 4) / 2 = 3, (-3 + -4) / 2 = -3.
        WavBuilder w = base;
        w.channels = 2;
        // The ninth value is half a frame and is dropped. The pairs of extremes add up to 65534
        // and -65536, so the sum needs more than 16 bits.
        w.data = pcm({3, 4, -3, -4, 32767, 32767, -32768, -32768, 1});
        QTest::newRow("stereo averaged towards zero") << w.build() << QVector<qint16>{3, -3, 32767, -32768};
    }
    {
        WavBuilder w = base;
        // A frame is 131070 bytes here, more than the header's 16-bit block size can state, so the
        // frame size has to come from channels and bits in wider arithmetic.
        w.channels = 65535;
        QVector<qint16> frames(65535 * 2, 2);
        frames[65535] = -7;  // second frame: (65534 x 2 - 7) / 65535 = 1 (towards zero)
        w.data = pcm(frames);
        QTest::newRow("65535 channels") << w.build() << QVector<qint16>{2, 1};
    }
    {
        WavBuilder w = base;
        w.channels = 2;
        w.rate = 16000;
        w.data = pcm(interleaved(40, 2));
        QVector<qint16> expected;  // every second frame, channels averaged: (f + 1000 + f) / 2
        // Frame 2 holds 2 and 1002, which average to 502.
        for (int f = 0; f < 40; f += 2)
            expected << qint16((2 * f + 1000) / 2);
        QTest::newRow("16 kHz stereo") << w.build() << expected;
    }
    for (int rate : {24000, 32000, 48000}) {
        WavBuilder w = base;
        w.rate = quint32(rate);
        // 10 ms of source at each rate: 240, 320 and 480 samples, taken in steps of 3, 4 and 6,
        // leave 80 each. The values must be picked out exactly, without filtering or averaging
        // neighbours.
        const QVector<qint16> source = ramp(rate / 100, 5, -3);
        w.data = pcm(source);
        QVector<qint16> expected;
        for (int i = 0; i < source.size(); i += rate / 8000)
            expected << source[i];
        QTest::newRow(qPrintable(QStringLiteral("%1 Hz takes every %2th").arg(rate).arg(rate / 8000)))
            << w.build() << expected;
    }
    {
        // 8999 Hz: 8 kHz by the thousands, so the samples stay.
        WavBuilder w = base;
        w.rate = 8999;
        QTest::newRow("8999 Hz kept") << w.build() << samples;
    }
    {
        // The expected count is 64 / 536870 = 0, and 64 x 8 / 4294967 frames
        // are produced: nothing, consistently.
        WavBuilder w = base;
        w.rate = 0xFFFFFFFFu;
        QTest::newRow("rate 4294967295 gives nothing") << w.build() << QVector<qint16>();
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_MULAW;
        w.bits = 8;
        // Codes come in pairs that differ only in the top bit, which marks the positive one. 0xff
        // and 0x7f both decode to 0.
        w.data = QByteArray::fromHex("ff7f00800f8f");
        QTest::newRow("mu-law") << w.build() << QVector<qint16>{0, 0, -32124, 32124, -16764, 16764};
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_ALAW;
        w.bits = 8;
        // A-law has no code for zero; the smallest values are 8 and -8.
        w.data = QByteArray::fromHex("d555aa2a");
        QTest::newRow("A-law") << w.build() << QVector<qint16>{8, -8, 32256, -32256};
    }
}

void TestAudioWav::converted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<qint16>, expected);
    const QString path = write(bytes);
    QVERIFY(!path.isEmpty());
    std::vector<int16_t> samples;
    // Called without status and options, which are optional.
    QVERIFY(wavLoadTelephony(QFile::encodeName(path).constData(), &samples));
    QCOMPARE(fromStd(samples), expected);

    // The stream form gives the same, from memory.
    FILE *memory = fmemopen(bytes.data(), size_t(bytes.size()), "rb");
    QVERIFY(memory);
    std::vector<int16_t> again;
    const bool ok = wavLoadTelephonyStream(memory, &again);
    // Closing is left to the caller of the stream form. It is done before the result is checked
    // because a failing QVERIFY returns at once and would leave the stream open.
    fclose(memory);
    QVERIFY(ok);
    QCOMPARE(fromStd(again), expected);
}

void TestAudioWav::missingFile()
{
    std::vector<int16_t> samples;
    QVERIFY(!wavLoadTelephony(QFile::encodeName(m_dir.filePath(QStringLiteral("none.wav"))).constData(), &samples));
    QVERIFY(!wavLoadTelephony(nullptr, &samples));
    WavFormat format;
    uint32_t size = 0;
    // On Linux fopen() can open a directory for reading and the error appears only at the first
    // read, so an opened stream alone doesn't prove there is a file.
    QVERIFY(!wavOpen(QFile::encodeName(m_dir.path()).constData(), &format, &size));
}

void TestAudioWav::g711MatchesSox_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("encoding");
    QTest::newRow("A-law") << int(WAV_FORMAT_ALAW) << QStringLiteral("a-law");
    QTest::newRow("mu-law") << int(WAV_FORMAT_MULAW) << QStringLiteral("mu-law");
}

// Every one of the 256 codes decodes as sox decodes it.
void TestAudioWav::g711MatchesSox()
{
    QFETCH(int, tag);
    QFETCH(QString, encoding);
    // One byte for each possible code, in order, so the sample at index i is the decoding of code
    // i.
    QByteArray codes(256, 0);
    for (int i = 0; i < 256; ++i)
        codes[i] = char(i);
    // sox reads the encoding from the header; it is written by sox itself so
    // the header is one sox accepts for the encoding.
    const QString raw = m_dir.filePath(encoding + QStringLiteral(".raw"));
    const QString wav = m_dir.filePath(encoding + QStringLiteral(".wav"));
    QFile rawFile(raw);
    QVERIFY(rawFile.open(QIODevice::WriteOnly));
    rawFile.write(codes);
    rawFile.close();
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                                       QStringLiteral("8000"), QStringLiteral("-c"), QStringLiteral("1"),
                                                       QStringLiteral("-e"), encoding, QStringLiteral("-b"),
                                                       QStringLiteral("8"), raw, wav}),
             0);
    // Headerless output, so the samples can be compared by position without a WAV reader on the
    // reference side.
    const QString decoded = m_dir.filePath(encoding + QStringLiteral(".s16"));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"),
                                                       QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                                       QStringLiteral("-b"), QStringLiteral("16"), decoded}),
             0);
    QFile reference(decoded);
    QVERIFY(reference.open(QIODevice::ReadOnly));
    const QByteArray expected = reference.readAll();
    // Two bytes for each of the 256 codes; a different size would mean that sox had changed the
    // rate or the sample format.
    QCOMPARE(expected.size(), 512);

    WavFormat format;
    uint32_t size = 0;
    // wavOpen() leaves the stream at the sample data and returns the format and size that
    // wavReadSamples() needs, so the two are called in this order. The caller closes the stream.
    FILE *stream = wavOpen(QFile::encodeName(wav).constData(), &format, &size);
    QVERIFY(stream);
    // Makes sure the file really holds G.711 codes. If sox had stored plain PCM, the comparison
    // below would say nothing about the decoder.
    QCOMPARE(int(format.formatTag), tag);
    std::vector<int16_t> samples;
    QVERIFY(wavReadSamples(stream, format, size, &samples));
    fclose(stream);
    QCOMPARE(samples.size(), size_t(256));
    for (int i = 0; i < 256; ++i)
        QCOMPARE(samples[size_t(i)], qFromLittleEndian<qint16>(expected.constData() + 2 * i));
}

// A file as sox writes it (48 kHz stereo, with whatever chunks sox adds)
// converts to the frame count and the samples of every sixth frame.
void TestAudioWav::soxFileConverts()
{
    const QString wav = m_dir.filePath(QStringLiteral("sox48.wav"));
    // The two channels carry different tones, 440 and 660 Hz, so taking one channel instead of
    // averaging both would be noticed.
    QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                QStringLiteral("synth"), QStringLiteral("0.5"), QStringLiteral("sine"),
                                QStringLiteral("440"), QStringLiteral("sine"), QStringLiteral("660")}),
             0);
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The samples start after the 4-byte id and the 4-byte size. If the id isn't found, indexOf()
    // gives -1 and dataAt is 7, which the next check catches.
    const int dataAt = bytes.indexOf("data") + 8;
    QVERIFY(dataAt > 8);
    const int frames = (bytes.size() - dataAt) / 4;
    // Half a second at 48 kHz. It also confirms that nothing follows the data, since frames is
    // counted to the end of the file.
    QCOMPARE(frames, 24000);

    std::vector<int16_t> samples;
    QVERIFY(wavLoadTelephony(QFile::encodeName(wav).constData(), &samples));
    QCOMPARE(samples.size(), size_t(4000));
    for (int k = 0; k < 4000; ++k) {
        // Two values per frame and every sixth frame: k = 1 starts 12 values after the first
        // sample.
        const qint16 *frame = reinterpret_cast<const qint16 *>(bytes.constData() + dataAt) + 2 * 6 * k;
        // The sum is formed in int because two loud samples exceed 16 bits, and the division
        // truncates towards zero like the loader's.
        QCOMPARE(int(samples[size_t(k)]), (int(qFromLittleEndian(frame[0])) + int(qFromLittleEndian(frame[1]))) / 2);
    }
}

void TestAudioWav::resampleLinear_data()
{
    QTest::addColumn<QVector<qint16>>("source");
    QTest::addColumn<int>("srcKHz");
    QTest::addColumn<int>("dstKHz");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QVector<qint16>>("expected");

    // The output positions are 0, 0.5, 1 and 1.5. The last has no right neighbour to interpolate
    // with, so it repeats frame 1.
    QTest::newRow("halves interpolate, last frame repeats")
        << QVector<qint16>{0, 100} << 1 << 2 << 1 << QVector<qint16>{0, 50, 100, 100};
    // Halfway between 0 and -3 is -1.5, which becomes -1 and not -2.
    QTest::newRow("truncated towards zero")
        << QVector<qint16>{0, -3, 3} << 1 << 2 << 1 << QVector<qint16>{0, -1, -3, 0, 3, 3};
    // Positions 0, 1.5, 3 and 4.5 give the four outputs, and 6 x 2 / 3 is the count.
    QTest::newRow("step 1.5") << QVector<qint16>{0, 10, 20, 30, 40, 50} << 3 << 2 << 1
                              << QVector<qint16>{0, 15, 30, 45};
    QTest::newRow("stereo channels stay apart")
        << QVector<qint16>{0, 1000, 10, 2000} << 1 << 2 << 2 << QVector<qint16>{0, 1000, 5, 1500, 10, 2000, 10, 2000};
    // It is the number of frames, not of values, that is rounded down: 3 stereo frames become 2,
    // and the values 5 and 6 are lost even at equal rates.
    QTest::newRow("frames reduced to a multiple of the channels")
        << QVector<qint16>{1, 2, 3, 4, 5, 6} << 1 << 1 << 2 << QVector<qint16>{1, 2, 3, 4};
    // The difference of the two samples is 65535, too large for 16 bits. The midpoint -0.5
    // truncates to 0.
    QTest::newRow("extremes do not wrap")
        << QVector<qint16>{-32768, 32767} << 1 << 2 << 1 << QVector<qint16>{-32768, 0, 32767, 32767};
    QTest::newRow("no frames") << QVector<qint16>{} << 48 << 8 << 1 << QVector<qint16>{};
    // 3 x 8 / 48 is less than one frame, so nothing is written.
    QTest::newRow("fewer frames than one output") << QVector<qint16>{7, 8, 9} << 48 << 8 << 1 << QVector<qint16>{};
}

void TestAudioWav::resampleLinear()
{
    QFETCH(QVector<qint16>, source);
    QFETCH(int, srcKHz);
    QFETCH(int, dstKHz);
    QFETCH(int, channels);
    QFETCH(QVector<qint16>, expected);
    const size_t frames = size_t(source.size() / channels);
    // One spare frame at the end must stay untouched.
    std::vector<int16_t> out(size_t(expected.size()) + size_t(channels), 0x5a5a);
    // The leading :: is needed because the test function has the same name and would hide the
    // function under test. The return value counts frames, hence the multiplication by channels
    // below.
    const size_t written = ::resampleLinear(source.constData(), out.data(), unsigned(srcKHz), unsigned(dstKHz), frames,
                                            unsigned(channels));
    QCOMPARE(written * size_t(channels), size_t(expected.size()));
    QCOMPARE(QVector<qint16>(out.begin(), out.begin() + expected.size()), expected);
    // A value still equal to the fill pattern shows that the function stopped at the frames it
    // reported and didn't write past them.
    for (size_t i = size_t(expected.size()); i < out.size(); ++i)
        QCOMPARE(out[i], int16_t(0x5a5a));
}

void TestAudioWav::trimSilence_data()
{
    QTest::addColumn<QVector<qint16>>("samples");
    // The kept samples end up at the end of the buffer, so the offset is the input length minus
    // the count: 1600 - 800 = 800 in the first row, although the tone started at 400. With nothing
    // kept it equals the full length.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keptFrom");  // where the kept samples start in the input

    // The level of 1000 is well above the threshold of 100, and the sign changes every 10 samples,
    // so it counts as voice on both grounds.
    const QVector<qint16> tone = square(800, 1000, 10);
    QTest::newRow("silence around a tone")
        << repeat(0, 400) + tone + repeat(0, 400) << 800 << 800 << 400;
    // This noise crosses zero often, but its level of 60 is under the threshold, so crossings
    // alone must not count as voice.
    QTest::newRow("low noise around a tone")
        << square(400, 60, 3) + tone + square(300, 60, 3) << 700 << 800 << 400;
    // The flat run is loud but has no crossings; the voice starts where it changes.
    QTest::newRow("loud flat offset before a tone")
        << repeat(500, 400) + tone + repeat(0, 400) << 800 << 800 << 400;
    QTest::newRow("digital silence") << repeat(0, 2000) << 2000 << 0 << 0;
    QTest::newRow("constant value") << repeat(1234, 2000) << 2000 << 0 << 0;
    // 99 is one below the threshold of 100 and has the same crossings as the tone.
    QTest::newRow("only quiet samples") << repeat(0, 400) + square(800, 99, 10) + repeat(0, 400) << 1600 << 0 << 0;
    // 100 loud samples are 12.5 ms, below the 20 ms minimum.
    QTest::newRow("burst shorter than 20 ms") << repeat(0, 400) + square(100, 1000, 10) + repeat(0, 400) << 900 << 0 << 0;
    // The 20 ms minimum is 160 samples at 8 kHz: a burst of exactly 160 is
    // voice, one of 159 is not.
    QTest::newRow("burst of 160 samples") << repeat(0, 400) + square(160, 1000, 10) + repeat(0, 400) << 800 << 160
                                          << 400;
    // Nothing is kept, so the offset is the whole length: 400 + 159 + 400 = 959.
    QTest::newRow("burst of 159 samples") << repeat(0, 400) + square(159, 1000, 10) + repeat(0, 400) << 959 << 0 << 0;
    // A 40 Hz hum crosses zero every 100 samples: never voice.
    QTest::newRow("slow hum") << repeat(0, 400) + square(1600, 8000, 100) + repeat(0, 400) << 2400 << 0 << 0;
    QTest::newRow("empty") << QVector<qint16>() << 0 << 0 << 0;
    // Loud, but a single sample has no crossing and is far too short.
    QTest::newRow("one sample") << QVector<qint16>{5000} << 1 << 0 << 0;
}

void TestAudioWav::trimSilence()
{
    QFETCH(QVector<qint16>, samples);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, keptFrom);
    // A copy, because the function rearranges the buffer in place while samples must stay as the
    // reference.
    std::vector<int16_t> buffer(samples.begin(), samples.end());
    // Passed by pointer and used both ways: the length of the input going in, the number of kept
    // samples coming out.
    size_t kept = buffer.size();
    const size_t start = ::trimSilence(buffer.data(), &kept, 100, 20, 8000);
    QCOMPARE(int(start), offset);
    QCOMPARE(int(kept), count);
    // Checked before the iterators below are formed, which would otherwise run past the end of the
    // buffer.
    QVERIFY(start + kept <= buffer.size());
    QCOMPARE(QVector<qint16>(buffer.begin() + long(start), buffer.begin() + long(start + kept)),
             samples.mid(keptFrom, count));
}

// Runs the tests without a GUI application, so no display is needed. The .moc include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAudioWav)
#include "tst_AudioWav.moc"
