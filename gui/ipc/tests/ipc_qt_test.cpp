#include <QTest>
class Empty : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Empty)
#include "ipc_qt_test.moc"
