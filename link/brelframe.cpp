#include "link/brelframe.h"

void CBrelFrame::Append8(quint8 value)
{
    const quint16 word = header();
    data[word & 0x1FFF] = value;
    setHeader(quint16(word + 1));
}

void CBrelFrame::Append16(quint16 value)
{
    Append8(quint8(value));
    Append8(quint8(value >> 8));
}

void CBrelFrame::Append32(quint32 value)
{
    Append16(quint16(value));
    Append16(quint16(value >> 16));
}

// Reads follow the parser's cursor, not the message's length; past the end of the buffer
// (a cursor the parser let run beyond 8194) they give 0 instead of reading foreign memory.
quint8 CBrelFrame::Read8()
{
    const quint8 value = cursor < Size ? data[cursor] : 0;
    ++cursor;
    return value;
}

quint16 CBrelFrame::Read16()
{
    const quint16 low = Read8();
    return quint16(low | (Read8() << 8));
}

quint32 CBrelFrame::Read32()
{
    const quint32 low = Read16();
    return low | (quint32(Read16()) << 16);
}
