// The WAV reader, down-mix, resampler and silence trimmer. Files are built
// by the test byte by byte (so each header field can be made hostile), and
// sox decodes the G.711 files as the reference.
#include "AudioWav.h"
#include "WavFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

QVector<qint16> ramp(int count, int start = 0, int step = 1)
{
    QVector<qint16> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = qint16(start + i * step);
    return v;
}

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

class TestAudioWav : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refused_data();
    void refused();
    void converted_data();
    void converted();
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
    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestAudioWav::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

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

    const QByteArray data = pcm(ramp(64));
    WavBuilder base;
    base.data = data;
    const QByteArray good = base.build();

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("truncated RIFF header") << good.left(10);
    QTest::newRow("truncated fmt") << good.left(30);
    QTest::newRow("no data header") << good.left(36);
    {
        WavBuilder w = base;
        w.riff = "RIFX";
        QTest::newRow("not RIFF") << w.build();
    }
    {
        WavBuilder w = base;
        w.wave = "AVI ";
        QTest::newRow("not WAVE") << w.build();
    }
    {
        WavBuilder w = base;
        w.fmtId = "junk";
        QTest::newRow("first chunk not fmt") << w.build();
    }
    {
        WavBuilder w = base;
        w.fmtSize = 14;
        QTest::newRow("fmt shorter than its fields") << w.build();
    }
    {
        WavBuilder w = base;
        w.fmtSize = 0xFFFFFFFFu;
        QTest::newRow("fmt claims 4 GB") << w.build();
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("LIST", 0xFFFFFFFFu, "INFO");
        QTest::newRow("LIST size 0xFFFFFFFF") << w.build();
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("fact", 4, WavBuilder::le32(64)) + WavBuilder::chunk("LIST", 4, "INFO");
        QTest::newRow("two chunks before data") << w.build();
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("junk", 4, "abcd");
        QTest::newRow("unknown chunk before data") << w.build();
    }
    {
        WavBuilder w = base;
        w.dataId = "dat ";
        QTest::newRow("no data chunk") << w.build();
    }
    {
        WavBuilder w = base;
        w.between = WavBuilder::chunk("LIST", 5, "INFOx");  // no pad byte: "data" starts one byte early
        QTest::newRow("odd LIST without its pad byte") << w.build();
    }
    {
        WavBuilder w = base;
        w.tag = 3;
        w.bits = 32;
        QTest::newRow("float 32-bit") << w.build();
    }
    {
        WavBuilder w = base;
        w.bits = 8;
        QTest::newRow("PCM 8-bit") << w.build();
    }
    {
        WavBuilder w = base;
        w.bits = 24;
        QTest::newRow("PCM 24-bit") << w.build();
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_ALAW;
        QTest::newRow("A-law 16-bit") << w.build();
    }
    {
        WavBuilder w = base;
        w.tag = 2;
        QTest::newRow("ADPCM") << w.build();
    }
    {
        WavBuilder w = base;
        w.channels = 0;
        QTest::newRow("0 channels") << w.build();
    }
    for (quint32 rate : {0u, 7999u, 11025u, 22050u, 44100u}) {
        WavBuilder w = base;
        w.rate = rate;
        w.data = pcm(ramp(4410));
        QTest::newRow(qPrintable(QStringLiteral("rate %1").arg(rate))) << w.build();
    }
}

void TestAudioWav::refused()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(bytes);
    QVERIFY(!path.isEmpty());
    std::vector<int16_t> samples{1, 2, 3};
    QVERIFY(!wavLoadTelephony(QFile::encodeName(path).constData(), &samples));
}

void TestAudioWav::converted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<qint16>>("expected");

    const QVector<qint16> samples = ramp(64, -30, 997);
    WavBuilder base;
    base.data = pcm(samples);

    QTest::newRow("8 kHz mono kept as is") << base.build() << samples;
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_EXTENSIBLE;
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
        w.dataSize = 20;
        w.data += "trailing chunk bytes";
        QTest::newRow("declared size limits the data") << w.build() << samples.mid(0, 10);
    }
    {
        WavBuilder w = base;
        w.data.chop(1);
        QTest::newRow("odd byte count drops the half sample") << w.build() << samples.mid(0, 63);
    }
    {
        WavBuilder w = base;
        w.data.clear();
        QTest::newRow("no samples") << w.build() << QVector<qint16>();
    }
    {
        // Averages, truncated towards zero: (3 + 4) / 2 = 3, (-3 + -4) / 2 = -3.
        WavBuilder w = base;
        w.channels = 2;
        w.data = pcm({3, 4, -3, -4, 32767, 32767, -32768, -32768, 1});
        QTest::newRow("stereo averaged towards zero") << w.build() << QVector<qint16>{3, -3, 32767, -32768};
    }
    {
        WavBuilder w = base;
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
        for (int f = 0; f < 40; f += 2)
            expected << qint16((2 * f + 1000) / 2);
        QTest::newRow("16 kHz stereo") << w.build() << expected;
    }
    for (int rate : {24000, 32000, 48000}) {
        WavBuilder w = base;
        w.rate = quint32(rate);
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
        w.data = QByteArray::fromHex("ff7f00800f8f");
        QTest::newRow("mu-law") << w.build() << QVector<qint16>{0, 0, -32124, 32124, -16764, 16764};
    }
    {
        WavBuilder w = base;
        w.tag = WAV_FORMAT_ALAW;
        w.bits = 8;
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
    QVERIFY(wavLoadTelephony(QFile::encodeName(path).constData(), &samples));
    QCOMPARE(fromStd(samples), expected);

    // The stream form gives the same, from memory.
    FILE *memory = fmemopen(bytes.data(), size_t(bytes.size()), "rb");
    QVERIFY(memory);
    std::vector<int16_t> again;
    const bool ok = wavLoadTelephonyStream(memory, &again);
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
    const QString decoded = m_dir.filePath(encoding + QStringLiteral(".s16"));
    QCOMPARE(QProcess::execute(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"),
                                                       QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                                       QStringLiteral("-b"), QStringLiteral("16"), decoded}),
             0);
    QFile reference(decoded);
    QVERIFY(reference.open(QIODevice::ReadOnly));
    const QByteArray expected = reference.readAll();
    QCOMPARE(expected.size(), 512);

    WavFormat format;
    uint32_t size = 0;
    FILE *stream = wavOpen(QFile::encodeName(wav).constData(), &format, &size);
    QVERIFY(stream);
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
    QCOMPARE(QProcess::execute(QStringLiteral("sox"),
                               {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                QStringLiteral("synth"), QStringLiteral("0.5"), QStringLiteral("sine"),
                                QStringLiteral("440"), QStringLiteral("sine"), QStringLiteral("660")}),
             0);
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int dataAt = bytes.indexOf("data") + 8;
    QVERIFY(dataAt > 8);
    const int frames = (bytes.size() - dataAt) / 4;
    QCOMPARE(frames, 24000);

    std::vector<int16_t> samples;
    QVERIFY(wavLoadTelephony(QFile::encodeName(wav).constData(), &samples));
    QCOMPARE(samples.size(), size_t(4000));
    for (int k = 0; k < 4000; ++k) {
        const qint16 *frame = reinterpret_cast<const qint16 *>(bytes.constData() + dataAt) + 2 * 6 * k;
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

    QTest::newRow("halves interpolate, last frame repeats")
        << QVector<qint16>{0, 100} << 1 << 2 << 1 << QVector<qint16>{0, 50, 100, 100};
    QTest::newRow("truncated towards zero")
        << QVector<qint16>{0, -3, 3} << 1 << 2 << 1 << QVector<qint16>{0, -1, -3, 0, 3, 3};
    QTest::newRow("step 1.5") << QVector<qint16>{0, 10, 20, 30, 40, 50} << 3 << 2 << 1
                              << QVector<qint16>{0, 15, 30, 45};
    QTest::newRow("stereo channels stay apart")
        << QVector<qint16>{0, 1000, 10, 2000} << 1 << 2 << 2 << QVector<qint16>{0, 1000, 5, 1500, 10, 2000, 10, 2000};
    QTest::newRow("frames reduced to a multiple of the channels")
        << QVector<qint16>{1, 2, 3, 4, 5, 6} << 1 << 1 << 2 << QVector<qint16>{1, 2, 3, 4};
    QTest::newRow("extremes do not wrap")
        << QVector<qint16>{-32768, 32767} << 1 << 2 << 1 << QVector<qint16>{-32768, 0, 32767, 32767};
    QTest::newRow("no frames") << QVector<qint16>{} << 48 << 8 << 1 << QVector<qint16>{};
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
    const size_t written = ::resampleLinear(source.constData(), out.data(), unsigned(srcKHz), unsigned(dstKHz), frames,
                                            unsigned(channels));
    QCOMPARE(written * size_t(channels), size_t(expected.size()));
    QCOMPARE(QVector<qint16>(out.begin(), out.begin() + expected.size()), expected);
    for (size_t i = size_t(expected.size()); i < out.size(); ++i)
        QCOMPARE(out[i], int16_t(0x5a5a));
}

void TestAudioWav::trimSilence_data()
{
    QTest::addColumn<QVector<qint16>>("samples");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keptFrom");  // where the kept samples start in the input

    const QVector<qint16> tone = square(800, 1000, 10);
    QTest::newRow("silence around a tone")
        << repeat(0, 400) + tone + repeat(0, 400) << 800 << 800 << 400;
    QTest::newRow("low noise around a tone")
        << square(400, 60, 3) + tone + square(300, 60, 3) << 700 << 800 << 400;
    // The flat run is loud but has no crossings; the voice starts where it changes.
    QTest::newRow("loud flat offset before a tone")
        << repeat(500, 400) + tone + repeat(0, 400) << 800 << 800 << 400;
    QTest::newRow("digital silence") << repeat(0, 2000) << 2000 << 0 << 0;
    QTest::newRow("constant value") << repeat(1234, 2000) << 2000 << 0 << 0;
    QTest::newRow("only quiet samples") << repeat(0, 400) + square(800, 99, 10) + repeat(0, 400) << 1600 << 0 << 0;
    // 100 loud samples are 12.5 ms, below the 20 ms minimum.
    QTest::newRow("burst shorter than 20 ms") << repeat(0, 400) + square(100, 1000, 10) + repeat(0, 400) << 900 << 0 << 0;
    // A 40 Hz hum crosses zero every 100 samples: never voice.
    QTest::newRow("slow hum") << repeat(0, 400) + square(1600, 8000, 100) + repeat(0, 400) << 2400 << 0 << 0;
    QTest::newRow("empty") << QVector<qint16>() << 0 << 0 << 0;
    QTest::newRow("one sample") << QVector<qint16>{5000} << 1 << 0 << 0;
}

void TestAudioWav::trimSilence()
{
    QFETCH(QVector<qint16>, samples);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, keptFrom);
    std::vector<int16_t> buffer(samples.begin(), samples.end());
    size_t kept = buffer.size();
    const size_t start = ::trimSilence(buffer.data(), &kept, 100, 20, 8000);
    QCOMPARE(int(start), offset);
    QCOMPARE(int(kept), count);
    QVERIFY(start + kept <= buffer.size());
    QCOMPARE(QVector<qint16>(buffer.begin() + long(start), buffer.begin() + long(start + kept)),
             samples.mid(keptFrom, count));
}

QTEST_GUILESS_MAIN(TestAudioWav)
#include "tst_AudioWav.moc"
