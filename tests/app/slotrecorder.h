#ifndef TESTS_APP_SLOTRECORDER_H
#define TESTS_APP_SLOTRECORDER_H

#include <QByteArray>
#include <QStringList>

// Records, in order, every slot that a signal connection runs on objects of one class, on the
// thread that made the recorder: "SpanChanged(4)", "CenterFreqChanged(144.05)". Slots called
// directly from C++ are not seen. One recorder at a time.
class SlotRecorder
{
public:
    explicit SlotRecorder(const QByteArray &className);
    ~SlotRecorder();

    SlotRecorder(const SlotRecorder &) = delete;
    SlotRecorder &operator=(const SlotRecorder &) = delete;

    QStringList calls() const { return recorded; }
    void clear() { recorded.clear(); }

private:
    friend struct SlotRecorderHook;

    QByteArray watchedClass;
    QStringList recorded;
};

#endif
