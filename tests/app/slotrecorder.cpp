/*
 * Records each slot invocation on objects of one named class as text, such as setValue(3,2.5),
 * through QtCore's signal-spy hook. Constructing a SlotRecorder stores it in a static pointer with
 * the constructing thread and installs a callback set in which only the slot-begin entry does
 * anything. Destroying it removes the hook.
 */
#include "tests/app/slotrecorder.h"

#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QThread>

// QtCore's hook for watching signal and slot activations (the one behind QtTest's -vs).
struct QSignalSpyCallbackSet
{
    typedef void (*BeginCallback)(QObject *caller, int signalOrMethodIndex, void **argv);
    typedef void (*EndCallback)(QObject *caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet *callback_set);

struct SlotRecorderHook
{
    // Constructing a second recorder replaces the first, and destroying either one clears the
    // hook.
    static inline SlotRecorder *active = nullptr;
    static inline QThread *owner = nullptr;

    static void ignoreBegin(QObject *, int, void **) {}
    static void ignoreEnd(QObject *, int) {}

    static QString argument(const QMetaMethod &method, int i, void **argv)
    {
        // argv[0] is the return-value slot, so parameter i is at argv[i+1]. Only int and double
        // values are read, and any other type prints as a question mark.
        switch (method.parameterType(i)) {
        case QMetaType::Int:
            return QString::number(*static_cast<int *>(argv[i + 1]));
        case QMetaType::Double:
            return QString::number(*static_cast<double *>(argv[i + 1]), 'g', 12);
        default:
            return QStringLiteral("?");
        }
    }

    static void slotBegin(QObject *receiver, int index, void **argv)
    {
        // Slots invoked on other threads are not recorded.
        if (!active || QThread::currentThread() != owner)
            return;
        const QMetaObject *meta = receiver->metaObject();
        // The class name must match exactly, so a subclass of the watched class is not recorded.
        if (active->watchedClass != meta->className())
            return;
        const QMetaMethod method = meta->method(index);
        QStringList args;
        for (int i = 0; i < method.parameterCount(); ++i)
            args << argument(method, i, argv);
        active->recorded << QString::fromLatin1(method.name()) + '(' + args.join(',') + ')';
    }

    // The signal-begin and both end callbacks do nothing.
    static inline QSignalSpyCallbackSet callbacks { ignoreBegin, slotBegin, ignoreEnd, ignoreEnd };
};

SlotRecorder::SlotRecorder(const QByteArray &className)
    : watchedClass(className)
{
    SlotRecorderHook::owner = QThread::currentThread();
    SlotRecorderHook::active = this;
    qt_register_signal_spy_callbacks(&SlotRecorderHook::callbacks);
}

SlotRecorder::~SlotRecorder()
{
    qt_register_signal_spy_callbacks(nullptr);
    SlotRecorderHook::active = nullptr;
}
