// WAV files built by tests field by field, so each header field can be
// given a value no writer would produce. Header-only.
#ifndef ORVANE_TESTS_WAVFIXTURE_H
#define ORVANE_TESTS_WAVFIXTURE_H

#include <QByteArray>
#include <QVector>
#include <QtEndian>

// A WAV file built field by field. Every field may be set to a value that
// no writer would produce.
struct WavBuilder {
    QByteArray riff = "RIFF";
    QByteArray wave = "WAVE";
    QByteArray fmtId = "fmt ";
    qint64 fmtSize = -1;  // -1: 16 + fmtExtra.size()
    quint16 tag = 1;
    quint16 channels = 1;
    quint32 rate = 8000;
    quint16 bits = 16;
    QByteArray fmtExtra;
    QByteArray between;   // chunks between fmt and data, as bytes
    QByteArray dataId = "data";
    qint64 dataSize = -1; // -1: data.size()
    QByteArray data;

    static QByteArray le16(quint16 v)
    {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray le32(quint32 v)
    {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    }
    static QByteArray chunk(const QByteArray &id, quint32 size, const QByteArray &body) { return id + le32(size) + body; }

    QByteArray build() const
    {
        const quint16 bytes = bits / 8;
        QByteArray out;
        out += riff + le32(0) + wave;
        out += fmtId + le32(quint32(fmtSize < 0 ? 16 + fmtExtra.size() : fmtSize));
        out += le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bytes) + le16(channels * bytes)
               + le16(bits) + fmtExtra;
        out += between;
        out += dataId + le32(quint32(dataSize < 0 ? data.size() : dataSize)) + data;
        qToLittleEndian(quint32(out.size() - 8), out.data() + 4);
        return out;
    }
};

// Samples as little-endian 16-bit bytes.
inline QByteArray pcm(const QVector<qint16> &samples)
{
    QByteArray b(samples.size() * 2, 0);
    for (int i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], b.data() + 2 * i);
    return b;
}

// Square wave: halfPeriod samples at +amplitude, then halfPeriod at -amplitude.
inline QVector<qint16> square(int count, int amplitude, int halfPeriod)
{
    QVector<qint16> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = qint16(((i / halfPeriod) % 2) ? -amplitude : amplitude);
    return v;
}

#endif
