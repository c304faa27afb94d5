#ifndef LINK_BRELFRAME_H
#define LINK_BRELFRAME_H

#include <QtGlobal>

// One message: the header word (type in bits 13-15, length in bits 0-12), then the body.
// While a message is built the length field is the write position.
struct CBrelFrame
{
    static constexpr int Size = 8194;

    quint8 data[Size];      // deliberately not cleared: the header's length says what is valid
    quint16 cursor = 0;

    quint16 header() const { return quint16(data[0] | (data[1] << 8)); }
    void setHeader(quint16 word) { data[0] = quint8(word); data[1] = quint8(word >> 8); }
    int length() const { return header() & 0x1FFF; }
    int type() const { return header() >> 13; }

    void Append8(quint8 value);
    void Append16(quint16 value);
    void Append32(quint32 value);

    quint8 Read8();
    quint16 Read16();
    quint32 Read32();
};

#endif
